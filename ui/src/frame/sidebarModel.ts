// What the sidebar shows and where its rows lead, apart from drawing them.
import { outsideSites } from '../state/sites';
import { storeAppOf, type StoreAppRef } from '../screens/common/apps';
import { productTabs } from '../screens/common/productTabs';

export { storeAppOf, type StoreAppRef };

export interface SideProduct {
  id: number;
  kind: string;
  name: string;
  ios: StoreAppRef | null;
  play: StoreAppRef | null;
  folderId: number | null;
  paused: boolean;
  countries: string[];
  rivals: { id: number; name: string; ios: StoreAppRef | null; play: StoreAppRef | null }[];
}

export const mainPlaces = [
  { path: '/overview', label: 'Overview', icon: 'house' },
  { path: '/research', label: 'Research', icon: 'magnifying-glass' },
  { path: '/charts', label: 'Charts', icon: 'list-numbers' },
  { path: '/ideas', label: 'Ideas', icon: 'lightbulb' },
  { path: '/alerts', label: 'Alerts', icon: 'bell' },
] as const;

export function routeProduct(path: string): number | null {
  const m = /^\/app\/(\d+)/.exec(path);
  return m ? Number(m[1]) : null;
}

// The product whose competitors the sidebar lists.
export function productInView<P extends { id: number; kind: string }>(
  path: string,
  products: readonly P[],
  lastApp: number | null,
): P | undefined {
  const apps = products.filter((p) => p.kind !== 'idea');
  const id = path.startsWith('/app/') ? routeProduct(path) : lastApp;
  return id === null ? undefined : apps.find((p) => p.id === id);
}

// Switching apps keeps the tab in view.
export function appPath(path: string, id: number): string {
  const tab = path.startsWith('/app/') ? path.split('/')[3] : undefined;
  const keep = tab !== undefined && (productTabs as readonly string[]).includes(tab) ? tab : 'keywords';
  return `/app/${id}/${keep}`;
}

export interface Move {
  id: number;
  folder: number | null;
  before: number | null;
}

// A row dropped on another app's row goes into its folder just before it.
export function dropOnApp(dragged: string, target: { id: number; folderId: number | null }): Move | null {
  if (!/^\d+$/.test(dragged)) return null;
  const id = Number(dragged);
  if (id === target.id) return null;
  return { id, folder: target.folderId, before: target.id };
}

export function dropOnFolder(dragged: string, folder: number): Move | null {
  if (!/^\d+$/.test(dragged)) return null;
  return { id: Number(dragged), folder, before: null };
}

// The app that "Keep at the top" puts this one before, when another is first.
export function firstOther<P extends { id: number; folderId: number | null }>(
  apps: readonly P[],
  app: P,
): P | undefined {
  const first = apps.find((p) => p.folderId === app.folderId);
  return first && first.id !== app.id ? first : undefined;
}

export function sensorTowerLink(app: StoreAppRef, country: string | undefined): string {
  const q = new URLSearchParams({ country: (country ?? 'us').toUpperCase() });
  return `${outsideSites.sensorTower}/overview/${encodeURIComponent(app.key)}?${q}`;
}
