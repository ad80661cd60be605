// A product tab made of the shared panels, so that the browser tests see them in a real
// product page over the bridge: the store head, app cards of found apps and the
// suggestion panels.
import { useState } from 'react';
import { engineQuery } from '@/engine';
import { TextField } from '@/kit';
import { productView, type Product } from '@/state';
import {
  AppHoverCard,
  AppIcon,
  LongerSearches,
  NameSearches,
  RatingBig,
  Section,
  StoreHead,
  SuggestionNews,
  WordSuggestions,
  type CardApp,
} from '@/screens/common';
import { ProductPage } from '@/screens/common/ProductPage';
import type { TabProps } from '@/frame/ProductTab';

export function PanelsTab({ product, tab }: TabProps) {
  const view = productView(product as unknown as Product);
  const [text, setText] = useState('');
  const found = engineQuery<{ app: CardApp }[]>('find', { text: 'habit', country: view.country, product: product.id });
  const app = product.ios ?? product.play;
  return (
    <ProductPage product={product} tab={tab}>
      {app && <StoreHead app={app} country={view.country} right={(info) => <RatingBig record={info} />} />}
      <Section title="Found apps">
        <div className="a-row">
          {(found.data ?? []).slice(0, 6).map(({ app: a }) => (
            <AppHoverCard key={a.id} app={a}>
              <button type="button" className="a-btn a-btn-ghost a-btn-md" aria-label={a.name}>
                <AppIcon app={a} size={32} />
              </button>
            </AppHoverCard>
          ))}
        </div>
      </Section>
      <TextField label="Your words" value={text} onChange={(e) => setText(e.target.value)} />
      <WordSuggestions text={text} country={view.country} />
      <LongerSearches product={product} text="habit" country={view.country} />
      <NameSearches product={product} country={view.country} />
      <Section title="Suggestions this week">
        <SuggestionNews product={product} country={view.country} />
      </Section>
    </ProductPage>
  );
}
