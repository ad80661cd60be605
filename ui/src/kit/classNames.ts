// Joins the class names that are set, in order, with single blanks.
export function classNames(...names: (string | false | null | undefined | 0)[]): string {
  return names.filter(Boolean).join(' ');
}
