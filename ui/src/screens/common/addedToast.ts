// What adding keywords says when it is done.
import { formats } from '../../format/formats';
import { keywordCount } from './keywordLists';

export function addedToast(answer: { tracked: unknown[]; already?: unknown[] }): string {
  if (answer.tracked.length === 0) return 'Those keywords are already in your list';
  const k = answer.already?.length ?? 0;
  const rest = k === 0 ? '' : `, ${formats.n(k)} ${k === 1 ? 'was' : 'were'} already there`;
  return `${keywordCount(answer.tracked.length)} added${rest}`;
}
