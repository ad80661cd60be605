// The product tab "reviews": the user's own reviews, or the competitors' review topics.
import { useSearch } from '@tanstack/react-router';
import { useState, type ReactNode } from 'react';
import { SegmentedTabs } from '../../kit';
import { navigate } from '../../state';
import { ProductPage, type PageProduct } from '../common/ProductPage';
import { useReviewList } from '../common/ReviewList';
import { ReviewTopics } from './ReviewTopics';

type Whose = 'own' | 'rivals';

function WhoseTabs({ product, whose }: { product: PageProduct; whose: Whose }) {
  return (
    <SegmentedTabs
      label="Whose reviews"
      items={[
        { id: 'own', label: 'Your reviews' },
        { id: 'rivals', label: 'Competitors' },
      ]}
      value={whose}
      onChange={(id) => navigate(`/app/${product.id}/reviews${id === 'rivals' ? '?whose=rivals' : ''}`)}
    />
  );
}

export function ReviewsTab({ product }: { product: PageProduct }) {
  const search = useSearch({ strict: false }) as { q?: unknown; whose?: unknown };
  if (!product.ios && !product.play) return null;
  const whose: Whose = search.whose === 'rivals' ? 'rivals' : 'own';
  const control = <WhoseTabs product={product} whose={whose} />;
  if (whose === 'rivals') return <ReviewTopics product={product} whose={control} />;
  return <OwnReviews product={product} whose={control} start={typeof search.q === 'string' ? search.q : ''} />;
}

function OwnReviews({ product, whose, start }: { product: PageProduct; whose: ReactNode; start: string }) {
  const [store, setStore] = useState<'ios' | 'play'>(product.ios ? 'ios' : 'play');
  const app = (store === 'ios' ? product.ios : product.play) ?? product.ios ?? product.play;
  const pieces = useReviewList(product, app ? { id: app.id, name: app.name ?? product.name } : null, start);
  return (
    <ProductPage
      product={product}
      tab="reviews"
      noCountry
      right={
        <>
          {pieces.countrySelect}
          {pieces.exportButton}
        </>
      }
      aside={pieces.numbers}
      asideLabel="Numbers"
    >
      <div className="d-tool-line">
        {product.ios && product.play && (
          <>
            <SegmentedTabs
              label="Store"
              items={[
                { id: 'ios', label: 'App Store' },
                { id: 'play', label: 'Google Play' },
              ]}
              value={store}
              onChange={(id) => setStore(id as 'ios' | 'play')}
            />
            <span className="d-tool-sep" />
          </>
        )}
        {whose}
      </div>
      {pieces.list}
    </ProductPage>
  );
}

