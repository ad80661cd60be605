// The frame every tab of a product page stands in: name and icon, store switch, country
// picker and the row of tabs.
import type { ReactNode } from 'react';
import { BrandIcon, Icon, SegmentedTabs, classNames } from '../../kit';
import { engineMutation } from '../../engine';
import { countryNames, dialogState, navigate, productView, type Product, type Store } from '../../state';
import { AppIcon, AskAi, CountryPicker, PageLayout } from '../common';
import { productIconOf, storeAppOf, type StoreAppRef } from './apps';
import { offeredTabs, tabLabels, toggleStore } from './productTabs';

export type PageProduct = Omit<Product, 'ios' | 'play'> & {
  ios: (StoreAppRef & { developer?: string }) | null;
  play: (StoreAppRef & { developer?: string }) | null;
};

const storeNames: Record<Store, { label: string; brand: string; link: string }> = {
  ios: { label: 'App Store', brand: 'app-store', link: 'App Store' },
  play: { label: 'Google Play', brand: 'google-play', link: 'Google Play' },
};

export function StoreToggle({
  chosen,
  onChange,
  available,
  onLink,
  name,
}: {
  chosen: readonly Store[];
  onChange: (stores: Store[]) => void;
  available: readonly Store[];
  onLink: (store: Store) => void;
  name: string;
}) {
  return (
    <div className="d-stores" role="group" aria-label="Stores">
      {(['ios', 'play'] as const).map((store) => {
        const has = available.includes(store);
        const on = has && chosen.includes(store);
        const only = on && chosen.filter((s) => available.includes(s)).length === 1;
        const title = !has ? `Link the ${storeNames[store].link} page of ${name}` : only ? 'One store always stays on' : undefined;
        return (
          <button
            key={store}
            type="button"
            className={classNames('d-store', on && 'd-store-on', !has && 'd-store-missing')}
            aria-pressed={on}
            title={title}
            onClick={() => (has ? onChange(toggleStore(chosen, store, available)) : onLink(store))}
          >
            <BrandIcon name={storeNames[store].brand} size={15} />
            {storeNames[store].label}
            {on && <Icon name="check" size={13} />}
          </button>
        );
      })}
    </div>
  );
}

export function ProductStores({ product }: { product: PageProduct }) {
  const view = productView(product as unknown as Product);
  return (
    <StoreToggle
      chosen={view.stores}
      available={view.available}
      onChange={view.setStores}
      onLink={(store) => dialogState.getState().openDialog({ what: 'link-app', product: product.id, store })}
      name={product.name}
    />
  );
}

export function ProductPage({
  product,
  tab,
  right,
  aside,
  asideLabel,
  noCountry,
  children,
}: {
  product: PageProduct;
  tab: string;
  right?: ReactNode;
  aside?: ReactNode;
  asideLabel?: string;
  noCountry?: boolean;
  children?: ReactNode;
}) {
  const view = productView(product as unknown as Product);
  const names = countryNames();
  const storeApp = storeAppOf(product) as (StoreAppRef & { developer?: string }) | null;
  const addCountries = engineMutation<unknown, { id: number; add: string[] }>('product.countries', {
    refresh: ['library'],
    done: (_, a) => (a.add.length === 1 ? 'The country will be checked from now on' : 'The countries will be checked from now on'),
  });
  const removeCountry = engineMutation<unknown, { id: number; country: string }>('product.removeCountry', {
    refresh: ['library', 'keywords'],
    done: (_, a) => `${names.name(a.country)} is no longer checked`,
  });
  const tabs = offeredTabs(storeApp !== null, view.stores, tab);
  return (
    <PageLayout
      title={product.name}
      sub={storeApp ? product.tagline || storeApp.developer || '' : 'Not released yet'}
      copy={storeApp?.name ? { title: storeApp.name } : undefined}
      icon={storeApp ? <AppIcon app={{ name: product.name, icon: productIconOf(product) }} size={40} /> : undefined}
      left={storeApp ? <ProductStores product={product} /> : undefined}
      right={
        <>
          <AskAi product={product} page={tab} />
          {!noCountry && (
            <CountryPicker
              value={view.country}
              tracked={product.countries}
              onChange={view.setCountry}
              onAdd={(code) => {
                addCountries.run({ id: product.id, add: [code] });
                view.setCountry(code);
              }}
              footer={(close) => (
                <div className="d-picker-foot">
                  <button
                    type="button"
                    className="a-menu-item"
                    onClick={() => {
                      close();
                      navigate('/research?tab=compare');
                    }}
                  >
                    <Icon name="stack" size={16} />
                    Compare countries
                  </button>
                  {product.countries.length > 1 && product.countries.includes(view.country) && (
                    <button
                      type="button"
                      className="a-menu-item"
                      onClick={() => {
                        close();
                        const shown = view.country;
                        const other = product.countries.find((c) => c !== shown);
                        if (other) view.setCountry(other);
                        removeCountry.run({ id: product.id, country: shown });
                      }}
                    >
                      <Icon name="eye-slash" size={16} />
                      {`Stop checking ${names.name(view.country)}`}
                    </button>
                  )}
                </div>
              )}
            />
          )}
          {right}
        </>
      }
      tabs={
        <SegmentedTabs
          label="Parts of the app"
          items={tabs.map((id) => ({ id, label: tabLabels[id] }))}
          value={tab}
          onChange={(id) => navigate(`/app/${product.id}/${id}`)}
        />
      }
      aside={aside}
      asideLabel={asideLabel}
    >
      {children}
    </PageLayout>
  );
}
