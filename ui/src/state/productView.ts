// A product's view choices: its country, its stores and the App Store device.
import { uiState, type Platform, type Store, type UiFields } from './uiState';
import type { Product } from './boot';

export interface ProductChoices {
  country: string;
  available: Store[];
  stores: Store[];
  both: boolean;
  platform: Platform;
}

export function productChoices(product: Pick<Product, 'id' | 'countries' | 'ios' | 'play'>, ui: UiFields): ProductChoices {
  const key = String(product.id);
  const stored = ui.country[key];
  const country = stored && product.countries.includes(stored) ? stored : (product.countries[0] ?? 'us');
  const available: Store[] = [];
  if (product.ios !== null && product.ios !== undefined) available.push('ios');
  if (product.play !== null && product.play !== undefined) available.push('play');
  const first: Store = available[0] ?? 'ios';
  let stores = (ui.stores[key] ?? [first]).filter((s) => available.includes(s));
  if (stores.length === 0) stores = [first];
  return { country, available, stores, both: stores.length === 2, platform: ui.platform };
}

export function productView(product: Pick<Product, 'id' | 'countries' | 'ios' | 'play'>) {
  const ui = uiState();
  const key = String(product.id);
  return {
    ...productChoices(product, ui),
    setCountry: (code: string) => ui.set({ country: { ...uiState.getState().country, [key]: code } }),
    setStores: (list: Store[]) => ui.set({ stores: { ...uiState.getState().stores, [key]: list } }),
    setPlatform: (platform: Platform) => ui.set({ platform }),
  };
}
