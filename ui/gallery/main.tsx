import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { ToastHost } from '../src/kit';
import '../src/styles/kit.css';
import './gallery.css';
import { Gallery } from './Gallery';
import { TableFixture } from './TableFixture';

// ?theme=dark shows the dark look; #table and #bench are the browser tests' fixtures.
const params = new URLSearchParams(location.search);
if (params.get('theme') === 'dark') document.documentElement.dataset.theme = 'dark';
const fixture = location.hash.slice(1);
const rows = Number(params.get('rows') ?? 10000);

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <ToastHost>{fixture === 'table' ? <TableFixture count={rows} /> : <Gallery />}</ToastHost>
  </StrictMode>,
);
