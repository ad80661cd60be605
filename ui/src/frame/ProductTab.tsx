// The route "/app/$id/$tab": one tab of one product, drawn anew for each product.
import { useParams } from '@tanstack/react-router';
import type { ComponentType } from 'react';
import { currentProduct, type Product } from '../state';
import { KeywordsTab } from '../screens/keywords/KeywordsTab';
import { ChartsTab } from '../screens/charts-tab/ChartsTab';
import { RatingsTab } from '../screens/ratings/RatingsTab';
import { SummaryTab } from '../screens/summary/SummaryTab';
import { ReviewsTab } from '../screens/reviews/ReviewsTab';
import { CompetitorsTab } from '../screens/competitors/CompetitorsTab';
import { CopyTab } from '../screens/copy/CopyTab';
import { DiscoverTab } from '../screens/discover/DiscoverTab';
import { VelquatTab } from '../screens/velquat/VelquatTab';
import { RemovedPage } from '../screens/common/RemovedPage';
import type { PageProduct } from '../screens/common/ProductPage';
import { tabOf, type ProductTabId } from '../screens/common/productTabs';

export interface TabProps {
  product: PageProduct;
  tab: string;
}

export const tabScreens: Record<ProductTabId, ComponentType<TabProps>> = {
  velquat: VelquatTab,
  summary: SummaryTab,
  charts: ChartsTab,
  ratings: RatingsTab,
  reviews: ({ product }) => <ReviewsTab product={product} />,
  competitors: ({ product }) => <CompetitorsTab product={product} />,
  keywords: ({ product }) => <KeywordsTab product={product as unknown as Product} />,
  discover: DiscoverTab,
  copy: CopyTab,
};

export function ProductTab() {
  const product = currentProduct() as unknown as PageProduct | undefined;
  const { tab: id } = useParams({ strict: false }) as { tab?: string };
  if (!product) return <RemovedPage />;
  const tab = tabOf(id);
  const Screen = tabScreens[tab];
  return <Screen key={product.id} product={product} tab={tab} />;
}
