// The page as it starts, plus a list of the library read through the same cache, and the
// bridge module within reach of the browser tests.
import { QueryClientProvider } from '@tanstack/react-query';
import { createRoot } from 'react-dom/client';
import { callEngine, engineQuery, queryCache } from '@/engine';
import { startPage } from '@/frame/start';
import type { Library } from '@/state';
import { tabScreens } from '@/screens/product/ProductTab';
import { PanelsTab } from './panels';
import '@/styles/kit.css';
import '@/styles/frame.css';
import '@/styles/panels.css';

declare global {
  interface Window {
    probe: { callEngine: typeof callEngine };
  }
}
window.probe = { callEngine };
// The summary tab shows the shared panels.
tabScreens.summary = PanelsTab;

function LibraryList() {
  const { data } = engineQuery<Library>('library');
  return (
    <>
      {data?.products.map((p) => (
        <li key={p.id} className="probe-product">
          {p.name}: {p.keywords}
        </li>
      ))}
    </>
  );
}

startPage(document.getElementById('root')!);
createRoot(document.getElementById('probe')!).render(
  <QueryClientProvider client={queryCache}>
    <LibraryList />
  </QueryClientProvider>,
);
