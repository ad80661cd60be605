// The page's answer types against the answers recorded from a real engine (ui/recorded,
// written by `make answers` and kept current by a test of the engine's build). This file is
// only type checked (`make page`): an error here names a recorded answer that does not fit
// the type the page reads it as, so either the type or the engine is wrong.
import type { BootData, JsonShape, Library } from '../src/engine';
import type { KeywordDetail } from '../src/screens/keywords/KeywordPanel';
import type { Detail as KeywordPageDetail } from '../src/screens/research/KeywordPage';
import boot from '../recorded/boot.json';
import bootEmpty from '../recorded/boot.empty.json';
import keywordDetail from '../recorded/keyword.detail.json';
import library from '../recorded/library.json';
import libraryEmpty from '../recorded/library.empty.json';

function fits<T>(answer: JsonShape<T>): void {
  void answer;
}

fits<BootData>(boot.answer);
fits<BootData>(bootEmpty.answer);
fits<Library>(library.answer);
fits<Library>(libraryEmpty.answer);
fits<KeywordDetail>(keywordDetail.answer);
fits<KeywordPageDetail>(keywordDetail.answer);
