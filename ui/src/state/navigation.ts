// Page paths as the router goes to them; the frame binds the router when it is made.
type Go = (path: string, replace: boolean) => void;

let go: Go = (path, replace) => {
  if (replace) history.replaceState(null, '', path);
  else history.pushState(null, '', path);
};

export function bindNavigation(to: Go) {
  go = to;
}

export function navigate(path: string, replace = false) {
  go(path, replace);
}

const reducedMotion = () =>
  typeof matchMedia === 'function' && matchMedia('(prefers-reduced-motion: reduce)').matches;

// Inside a view transition where the view offers one: it waits for the new screen's
// history element, checking every 10 ms for at most 300 ms.
export function navigateWithTransition(path: string) {
  const start = (document as Document & { startViewTransition?: (run: () => Promise<void>) => unknown })
    .startViewTransition;
  if (!start || reducedMotion()) {
    navigate(path);
    return;
  }
  start.call(document, async () => {
    navigate(path);
    for (let waited = 0; waited < 300 && !document.querySelector('.d-history'); waited += 10) {
      await new Promise((done) => setTimeout(done, 10));
    }
  });
}
