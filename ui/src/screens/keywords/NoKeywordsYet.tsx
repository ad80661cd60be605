// The keywords tab of a country with no keywords yet: copy them from another, or start from
// suggested words.
import { engineMutation, engineQuery, type AddedKeywords } from '../../engine';
import { Button, EmptyState } from '../../kit';
import { countryNames, dialogState, platformLabels, uiState, type Product } from '../../state';
import { Chip } from '../common';
import { keywordCount, type KeywordTable } from './logic';
import { DeviceChooser } from './KeywordsToolbar';

const theCountries = /^(united|netherlands|czech|phil|bah|mald)/i;

export function NoKeywordsYet({ product, country }: { product: Product; country: string }) {
  const names = countryNames();
  const platform = uiState((s) => s.platform);
  const name = names.name(country);
  const all = engineQuery<KeywordTable>('keywords', { product: product.id });
  const starters = engineQuery<{ text: string }[]>('starters', { product: product.id });
  const copyFrom = all.data?.rows.find((r) => r.country !== country)?.country;
  const copy = engineMutation<AddedKeywords>('keywords.copy', {
    refresh: ['keywords', 'library'],
    done: (a) => `${keywordCount(a.tracked.length)} copied to ${name}`,
  });
  const add = engineMutation('keywords.add', { refresh: ['keywords', 'library'], done: 'Keyword added' });
  const device = platform === 'iphone' ? '' : `${platformLabels[platform]} `;
  const where = `${theCountries.test(name) ? 'the ' : ''}${name}`;
  return (
    <div className="d-keywords">
      {(platform !== 'iphone' || (product.platforms?.length ?? 0) > 1) && (
        <div className="d-kw-toolbar">
          <DeviceChooser product={product} />
        </div>
      )}
      <EmptyState
        icon="key"
        title={`No ${device}keywords in ${where} yet`}
        actions={
          <>
            <Button
              size="lg"
              kind="main"
              icon="plus"
              onClick={() => dialogState.getState().openDialog({ what: 'add-keywords', product: product.id, countries: [country] })}
            >
              Add keywords
            </Button>
            {copyFrom && (
              <Button
                size="lg"
                onClick={() =>
                  copy.run({ ids: all.data!.rows.filter((r) => r.country === copyFrom).map((r) => r.id), countries: [country] })
                }
              >
                {`Copy from ${names.name(copyFrom)}`}
              </Button>
            )}
          </>
        }
      >
        {`Type your own, or start from what the App Store suggests for ${product.name}.`}
      </EmptyState>
      {(starters.data?.length ?? 0) > 0 && (
        <div className="d-section">
          <h3 className="t-label">Suggestions</h3>
          <div className="d-chooser-chips">
            {starters.data!.slice(0, 10).map((s) => (
              <Chip key={s.text} on={false} onClick={() => add.run({ product: product.id, text: s.text, countries: [country], platform })}>
                {s.text}
              </Chip>
            ))}
          </div>
        </div>
      )}
    </div>
  );
}
