// Which tabs a product page offers, and how the store switch changes the chosen stores.
import type { Store } from '../../state';

export const productTabs = [
  'velquat',
  'summary',
  'charts',
  'ratings',
  'reviews',
  'competitors',
  'keywords',
  'discover',
  'copy',
] as const;
export type ProductTabId = (typeof productTabs)[number];

// The tab of a route's tab id; any other id, a built-in property's name too, is the keywords tab.
export function tabOf(id: string | undefined): ProductTabId {
  return (productTabs as readonly string[]).includes(id ?? '') ? (id as ProductTabId) : 'keywords';
}

export const tabLabels: Record<ProductTabId, string> = {
  velquat: 'Velquat',
  summary: 'Summary',
  charts: 'Charts',
  ratings: 'Ratings',
  reviews: 'Reviews',
  competitors: 'Competitors',
  keywords: 'Keywords',
  discover: 'Discover',
  copy: 'ASO copy',
};

export function offeredTabs(hasStoreApp: boolean, stores: readonly Store[], shown: string): ProductTabId[] {
  const playOnly = stores.length > 0 && stores.every((s) => s === 'play');
  const hidden: readonly string[] = hasStoreApp
    ? playOnly
      ? ['charts', 'discover']
      : []
    : ['charts', 'ratings', 'reviews'];
  return productTabs.filter((t) => t === shown || !hidden.includes(t));
}

// A click on an available store: one store always stays on.
export function toggleStore(chosen: readonly Store[], store: Store, available: readonly Store[]): Store[] {
  const on = chosen.filter((s) => available.includes(s));
  if (on.includes(store)) return on.length === 1 ? on : on.filter((s) => s !== store);
  return store === 'ios' ? ['ios', ...on] : [...on, 'play'];
}
