// The charts tab: where the product's App Store app stands in its category's top lists.
import type { AppRef } from '../common';
import { ProductPage, type PageProduct } from '../common/ProductPage';
import { appChartsView, ChartsBody, ChartNeighbours } from '../common/AppChartsBody';

export function ChartsTab({ product }: { product: PageProduct }) {
  const app = product.ios as AppRef;
  const view = appChartsView(product, app);
  return (
    <ProductPage
      product={product}
      tab="charts"
      noCountry
      right={view.right}
      aside={<ChartNeighbours view={view} app={app} product={product} />}
      asideLabel="Around you"
    >
      <ChartsBody view={view} />
    </ProductPage>
  );
}
