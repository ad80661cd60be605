// The page's look follows the desktop's light or dark preference, and changes with it while
// the page is open; light needs no attribute.
export function followColourScheme(root: HTMLElement = document.documentElement): () => void {
  if (typeof matchMedia !== 'function') return () => undefined;
  const dark = matchMedia('(prefers-color-scheme: dark)');
  const apply = () => {
    if (dark.matches) root.dataset.theme = 'dark';
    else delete root.dataset.theme;
  };
  apply();
  dark.addEventListener('change', apply);
  return () => dark.removeEventListener('change', apply);
}
