// The page as it starts, plus a list of the library read through the same cache, and the
// bridge module within reach of the browser tests. With "?history=<app id>" it shows only
// that app's store page changes, a list that no screen of its own holds.
import { QueryClientProvider } from '@tanstack/react-query';
import { createRoot } from 'react-dom/client';
import { callEngine, engineQuery, queryCache } from '@/engine';
import { startPage } from '@/frame/start';
import { useBootQuery, type Library } from '@/state';
import { PageHistory } from '@/screens/common/PageHistory';
import { tabScreens } from '@/frame/ProductTab';
import type { ReactNode } from 'react';
import { PanelsTab } from './panels';
import '@/styles/kit.css';
import '@/styles/frame.css';
import '@/styles/overview.css';
import '@/styles/panels.css';

declare global {
  interface Window {
    probe: { callEngine: typeof callEngine };
  }
}
window.probe = { callEngine };
// The competitors tab, still a frame alone, shows the shared panels.
tabScreens.competitors = PanelsTab;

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

function AfterBoot({ children }: { children: ReactNode }) {
  return useBootQuery().data ? <main className="probe-alone">{children}</main> : null;
}

const history = new URLSearchParams(location.search).get('history');
if (history !== null) {
  createRoot(document.getElementById('root')!).render(
    <QueryClientProvider client={queryCache}>
      <AfterBoot>
        <PageHistory app={Number(history)} />
      </AfterBoot>
    </QueryClientProvider>,
  );
} else {
  startPage(document.getElementById('root')!);
  createRoot(document.getElementById('probe')!).render(
    <QueryClientProvider client={queryCache}>
      <LibraryList />
    </QueryClientProvider>,
  );
}
