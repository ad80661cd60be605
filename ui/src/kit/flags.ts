// The flag pictures by lower-case code: the ISO 3166-1 alpha-2 codes and a few more. Small
// drawings are inlined into the script by the build; the larger ones stay files.
const files = import.meta.glob(
  [
    '../../node_modules/flag-icons/flags/4x3/*.svg',
    '!../../node_modules/flag-icons/flags/4x3/{arab,asean,cefta,cp,dg,eac,es-ct,es-ga,es-pv,ic,pc,sh-ac,sh-hl,sh-ta,xx}.svg',
  ],
  { eager: true, import: 'default' },
) as Record<string, string>;

export const flagUrls: Record<string, string> = Object.fromEntries(
  Object.entries(files).map(([path, url]) => [path.slice(path.lastIndexOf('/') + 1, -4), url]),
);
