import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { Logo, ToastHost } from './kit';
import './styles/kit.css';

// The screens and the application frame draw into this root.
createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <ToastHost>
      <main className="d-start">
        <Logo />
      </main>
    </ToastHost>
  </StrictMode>,
);
