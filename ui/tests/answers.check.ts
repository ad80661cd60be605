// The page's answer types against the answers recorded from a real engine (ui/recorded,
// written by `make answers` and kept current by a test of the engine's build). This file is
// only type checked (`make page`): an error here names a recorded answer that does not fit
// the type the page reads it as, so either that type or the engine is wrong.
import type {
  AddedKeywords,
  BootData,
  ChartsView,
  CheckCoverage,
  CompareRow,
  CountryProgress,
  CrashReport,
  DeeplKey,
  ExportFile,
  Hints,
  ImportDone,
  JsonShape,
  KeywordDetail,
  Library,
  Outbox,
  PageChange,
  RatingsView,
  ReviewAnswer,
  RunnerStatus,
  SavedDraft,
  SentTicket,
  SideRow,
  SourceStatus,
  StartWord,
} from '../src/engine';
import type { Hit } from '../src/frame/commands';
import type { Starter } from '../src/frame/firstSteps';
import type { Channel } from '../src/screens/alerts/alerts';
import type { ChartsAnswer, MoversEntry } from '../src/screens/charts/ChartsScreen';
import type { StorePage, SuggestEntry } from '../src/screens/common';
import type { SharedRow as CardSharedRow } from '../src/screens/common/AppCards';
import type { AiConnection as AskAiConnection } from '../src/screens/common/AskAi';
import type { Brand as SuggestedBrand, Tail, Trends } from '../src/screens/common/Suggestions';
import type { Met as CompetitorsMet } from '../src/screens/competitors/CompetitorsTab';
import type { Developer, SharedRow } from '../src/screens/competitors/logic';
import type { Met as SheetsMet, Side, StorePage as SheetsPage } from '../src/screens/competitors/Sheets';
import type { DraftAnswer } from '../src/screens/copy/CopyTab';
import type { Report, StoredPage } from '../src/screens/copy/logic';
import type { DiscoverAnswer } from '../src/screens/discover/DiscoverTab';
import type { FindResult } from '../src/screens/finder/finder';
import type { IdeaAnswer } from '../src/screens/ideas/IdeasScreen';
import type { Preview } from '../src/screens/keywords/KeywordDialogs';
import type { KeywordHistory as PanelKeywordHistory } from '../src/screens/keywords/KeywordPanel';
import type { KeywordTable, Tag } from '../src/screens/keywords/logic';
import type { PlayRank } from '../src/screens/keywords/play';
import type { StorePage as PlayKeywordsPage } from '../src/screens/keywords/PlayKeywords';
import type { OverviewAnswer } from '../src/screens/overview/logic';
import type { KeywordHistory } from '../src/screens/research/history';
import type { Detail as KeywordPageDetail } from '../src/screens/research/KeywordPage';
import type { CompareEntry, PopularAnswer, ResearchAnswer, SuggestList } from '../src/screens/research/logic';
import type { TopicsAnswer } from '../src/screens/common/reviews';
import type { AiConnection } from '../src/screens/settings/AiSettings';
import type { Backups } from '../src/screens/settings/DataSettings';
import type { Failed } from '../src/screens/settings/CheckingSettings';
import type { StorePage as SummaryPage } from '../src/screens/common/BothStoresSheet';
import type { Happening, Spread } from '../src/screens/summary/SummaryTab';
import type { Ticket } from '../src/screens/support/SupportScreen';
import ai from '../recorded/ai.json';
import appCharts from '../recorded/app.charts.json';
import appRatings from '../recorded/app.ratings.json';
import appReviews from '../recorded/app.reviews.json';
import backups from '../recorded/backups.json';
import backupsEmpty from '../recorded/backups.empty.json';
import boot from '../recorded/boot.json';
import bootEmpty from '../recorded/boot.empty.json';
import channels from '../recorded/channels.json';
import charts from '../recorded/charts.json';
import chartsEmpty from '../recorded/charts.empty.json';
import chartsMovers from '../recorded/charts.movers.json';
import checksCoverage from '../recorded/checks.coverage.json';
import checksFailed from '../recorded/checks.failed.json';
import checksFailedEmpty from '../recorded/checks.failed.empty.json';
import compare from '../recorded/compare.json';
import copyCheck from '../recorded/copy.check.json';
import crash from '../recorded/crash.json';
import crashEmpty from '../recorded/crash.empty.json';
import deepl from '../recorded/deepl.json';
import developers from '../recorded/developers.json';
import developersWatched from '../recorded/developers.watched.json';
import discover from '../recorded/discover.json';
import draft from '../recorded/draft.json';
import draftNew from '../recorded/draft.new.json';
import draftSave from '../recorded/draft.save.json';
import draftSaveKeep from '../recorded/draft.save.keep.json';
import exportChart from '../recorded/export.chart.json';
import exportHistory from '../recorded/export.history.json';
import exportKeywords from '../recorded/export.keywords.json';
import find from '../recorded/find.json';
import happenings from '../recorded/happenings.json';
import hints from '../recorded/hints.json';
import idea from '../recorded/idea.json';
import ideaApp from '../recorded/idea.app.json';
import importPreview from '../recorded/import.preview.json';
import importRun from '../recorded/import.run.json';
import keywordDetail from '../recorded/keyword.detail.json';
import keywordHistory from '../recorded/keyword.history.json';
import keywords from '../recorded/keywords.json';
import keywordsAdd from '../recorded/keywords.add.json';
import keywordsAddIdea from '../recorded/keywords.add.idea.json';
import keywordsAll from '../recorded/keywords.all.json';
import keywordsCopy from '../recorded/keywords.copy.json';
import keywordsIpad from '../recorded/keywords.ipad.json';
import library from '../recorded/library.json';
import libraryEmpty from '../recorded/library.empty.json';
import outbox from '../recorded/outbox.json';
import outboxOffline from '../recorded/outbox.offline.json';
import overview from '../recorded/overview.json';
import overviewEmpty from '../recorded/overview.empty.json';
import overviewProduct from '../recorded/overview.product.json';
import page from '../recorded/page.json';
import pageChanges from '../recorded/page.changes.json';
import pageNone from '../recorded/page.none.json';
import pagePlay from '../recorded/page.play.json';
import playRanks from '../recorded/play.ranks.json';
import popular from '../recorded/popular.json';
import popularLike from '../recorded/popular.like.json';
import research from '../recorded/research.json';
import search from '../recorded/search.json';
import shared from '../recorded/shared.json';
import sides from '../recorded/sides.json';
import spread from '../recorded/spread.json';
import starters from '../recorded/starters.json';
import status from '../recorded/status.json';
import statusCountries from '../recorded/status.countries.json';
import statusEmpty from '../recorded/status.empty.json';
import statusSources from '../recorded/status.sources.json';
import suggestBrands from '../recorded/suggest.brands.json';
import suggestLists from '../recorded/suggest.lists.json';
import suggestTail from '../recorded/suggest.tail.json';
import suggestTrends from '../recorded/suggest.trends.json';
import tags from '../recorded/tags.json';
import ticketNew from '../recorded/ticket.new.json';
import ticketNewOffline from '../recorded/ticket.new.offline.json';
import ticketReply from '../recorded/ticket.reply.json';
import tickets from '../recorded/tickets.json';
import topics from '../recorded/topics.json';

// The copy tab reads a store page as its stored record.
type CopyPage = { info: StoredPage } | null;

function fits<T>(answer: JsonShape<T>): void {
  void answer;
}

fits<BootData>(boot.answer);
fits<BootData>(bootEmpty.answer);
fits<Library>(library.answer);
fits<Library>(libraryEmpty.answer);
fits<RunnerStatus>(status.answer);
fits<RunnerStatus>(statusEmpty.answer);
fits<KeywordTable>(keywords.answer);
fits<KeywordTable>(keywordsAll.answer);
fits<KeywordTable>(keywordsIpad.answer);
fits<KeywordDetail>(keywordDetail.answer);
fits<KeywordPageDetail>(keywordDetail.answer);
fits<KeywordHistory>(keywordHistory.answer);
fits<PanelKeywordHistory>(keywordHistory.answer);
fits<OverviewAnswer>(overview.answer);
fits<OverviewAnswer>(overviewProduct.answer);
fits<OverviewAnswer>(overviewEmpty.answer);
fits<ResearchAnswer>(research.answer);
fits<PopularAnswer>(popular.answer);
fits<PopularAnswer>(popularLike.answer);
fits<StorePage>(page.answer);
fits<StorePage>(pagePlay.answer);
fits<StorePage | null>(pageNone.answer);
fits<PlayKeywordsPage>(page.answer);
fits<PlayKeywordsPage>(pagePlay.answer);
fits<SheetsPage>(page.answer);
fits<SummaryPage>(page.answer);
fits<SummaryPage>(pagePlay.answer);
fits<SummaryPage>(pageNone.answer);
fits<CopyPage>(page.answer);
fits<PageChange[]>(pageChanges.answer);
fits<RatingsView>(appRatings.answer);
fits<ChartsView | null>(appCharts.answer);
fits<ChartsAnswer>(charts.answer);
fits<ChartsAnswer>(chartsEmpty.answer);
fits<MoversEntry[]>(chartsMovers.answer);
fits<ReviewAnswer>(appReviews.answer);
fits<TopicsAnswer>(topics.answer);
fits<DraftAnswer>(draft.answer);
fits<DraftAnswer>(draftNew.answer);
fits<Report>(copyCheck.answer);
fits<IdeaAnswer>(idea.answer);
fits<IdeaAnswer>(ideaApp.answer);
fits<{ meet: CompetitorsMet[] }>(idea.answer);
fits<{ meet: SheetsMet[] }>(ideaApp.answer);
fits<DiscoverAnswer>(discover.answer);
fits<SharedRow[]>(shared.answer);
fits<CardSharedRow[]>(shared.answer);
fits<Side[]>(sides.answer);
fits<SideRow[]>(sides.answer);
fits<Spread[]>(spread.answer);
fits<Happening[]>(happenings.answer);
fits<AiConnection>(ai.answer);
fits<AskAiConnection>(ai.answer);
fits<Backups>(backups.answer);
fits<Backups>(backupsEmpty.answer);
fits<Failed[]>(checksFailed.answer);
fits<Failed[]>(checksFailedEmpty.answer);
fits<{ tickets: Ticket[] }>(tickets.answer);
fits<Channel[]>(channels.answer);
fits<Tag[]>(tags.answer);
fits<Developer[]>(developers.answer);
fits<Developer[]>(developersWatched.answer);
fits<CompareRow[]>(compare.answer);
fits<CompareEntry[]>(compare.answer);
fits<SuggestList[]>(suggestLists.answer);
fits<SuggestEntry[]>(suggestLists.answer);
fits<Tail[]>(suggestTail.answer);
fits<Trends>(suggestTrends.answer);
fits<SuggestedBrand[]>(suggestBrands.answer);
fits<Starter[]>(starters.answer);
fits<FindResult[]>(find.answer);
fits<Hit[]>(search.answer);
fits<Preview>(importPreview.answer);
fits<Hints>(hints.answer);
fits<StartWord[]>(starters.answer);
fits<{ on: boolean; rows: PlayRank[] }>(playRanks.answer);
fits<ExportFile>(exportKeywords.answer);
fits<ExportFile>(exportHistory.answer);
fits<ExportFile>(exportChart.answer);
fits<AddedKeywords>(keywordsAdd.answer);
fits<AddedKeywords>(keywordsAddIdea.answer);
fits<AddedKeywords>(keywordsCopy.answer);
fits<ImportDone>(importRun.answer);
fits<CheckCoverage>(checksCoverage.answer);
fits<Outbox>(outbox.answer);
fits<Outbox>(outboxOffline.answer);
fits<DeeplKey>(deepl.answer);
fits<CrashReport>(crash.answer);
fits<CrashReport>(crashEmpty.answer);
fits<CountryProgress[]>(statusCountries.answer);
fits<SourceStatus[]>(statusSources.answer);
fits<SentTicket>(ticketNew.answer);
fits<SentTicket>(ticketNewOffline.answer);
fits<SentTicket>(ticketReply.answer);
fits<SavedDraft>(draftSave.answer);
fits<SavedDraft>(draftSaveKeep.answer);
