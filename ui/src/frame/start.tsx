import { QueryClientProvider } from '@tanstack/react-query';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { ToastHost } from '../kit';
import { noteCrash, onMac, queryCache } from '../engine';
import { BootScreen } from './BootScreen';
import { FirstSteps } from './FirstSteps';
import { followColourScheme } from './theme';

// The page's start, in this order: the crash note, the system attribute, the look, the drawing.
export function startPage(root: HTMLElement) {
  window.addEventListener('error', (e) => {
    if (e.error) noteCrash(e.error);
  });
  document.documentElement.dataset.os = onMac ? 'mac' : 'linux';
  followColourScheme();
  createRoot(root).render(
    <StrictMode>
      <QueryClientProvider client={queryCache}>
        <ToastHost>
          <BootScreen firstSteps={<FirstSteps />} />
        </ToastHost>
      </QueryClientProvider>
    </StrictMode>,
  );
}
