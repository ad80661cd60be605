// The route "/app/$id/$tab": one tab of one product, drawn anew for each product.
import { useParams } from '@tanstack/react-router';
import type { ComponentType } from 'react';
import { Button, EmptyState } from '../../kit';
import { currentProduct, dialogState, navigate, type Product } from '../../state';
import { KeywordsTab } from '../keywords/KeywordsTab';
import { ChartsTab } from '../charts-tab/ChartsTab';
import { RatingsTab } from '../ratings/RatingsTab';
import { SummaryTab } from '../summary/SummaryTab';
import { ReviewsTab } from '../reviews/ReviewsTab';
import { CompetitorsTab } from '../competitors/CompetitorsTab';
import { CopyTab } from '../copy/CopyTab';
import { DiscoverTab } from '../discover/DiscoverTab';
import { VelquatTab } from '../velquat/VelquatTab';
import { PageLayout } from '../common';
import type { PageProduct } from './ProductPage';
import { tabOf, type ProductTabId } from './tabs';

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

export function RemovedPage() {
  return (
    <PageLayout title="Not here any more">
      <EmptyState
        icon="storefront"
        title="This app was removed"
        actions={
          <>
            <Button kind="main" onClick={() => navigate('/overview')}>
              Go to Overview
            </Button>
            <Button onClick={() => dialogState.getState().openDialog({ what: 'add-app' })}>Add an app</Button>
          </>
        }
      >
        If that was a mistake, Undo is in Settings, Data and backup.
      </EmptyState>
    </PageLayout>
  );
}

export function ProductTab() {
  const product = currentProduct() as unknown as PageProduct | undefined;
  const { tab: id } = useParams({ strict: false }) as { tab?: string };
  if (!product) return <RemovedPage />;
  const tab = tabOf(id);
  const Screen = tabScreens[tab];
  return <Screen key={product.id} product={product} tab={tab} />;
}
