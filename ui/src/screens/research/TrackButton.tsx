// Adds a keyword to one of the user's products.
import { engineMutation, type AddedKeywords } from '../../engine';
import { Button, Menu, Tooltip } from '../../kit';
import { currentLibrary, dialogState, uiState } from '../../state';
import { addTargets, trackText } from './logic';

export function TrackButton({
  text,
  country,
  platform,
  label = 'Add',
  main = false,
  size,
}: {
  text: string;
  country: string;
  platform?: string;
  label?: string;
  main?: boolean;
  size?: 'sm' | 'md' | 'lg';
}) {
  const products = currentLibrary().products;
  const lastApp = uiState((s) => s.lastApp);
  const add = engineMutation<AddedKeywords, Record<string, unknown>>('keywords.add', {
    refresh: ['library', 'keywords', 'research', 'keyword.detail', 'idea'],
    done: (answer) => (answer.tracked.length ? `“${text}” added` : `“${text}” was already there`),
  });
  const addTo = (product: number) =>
    add.run({
      product,
      text: trackText(text),
      countries: [country],
      // Left out, the engine's default device applies.
      ...(platform ? { platform } : {}),
    });
  const button = (props: Record<string, unknown> = {}) => (
    <Button
      icon="plus"
      kind={main ? 'main' : 'plain'}
      size={size}
      disabled={!text.trim()}
      loading={add.running}
      {...props}
    >
      {label}
    </Button>
  );
  if (products.length === 0) return button({ onClick: () => dialogState.getState().openDialog({ what: 'add-app' }) });
  if (products.length === 1) {
    return <Tooltip text={`Add to ${products[0].name}`}>{button({ onClick: () => addTo(products[0].id) })}</Tooltip>;
  }
  return (
    <Menu
      label="Add to"
      trigger={(t) => button({ ...t })}
      items={addTargets(products, lastApp).map((p) =>
        p.kind === 'idea'
          ? { label: `${p.name}, idea`, icon: 'lightbulb', onSelect: () => addTo(p.id) }
          : { label: p.name, icon: 'storefront', onSelect: () => addTo(p.id) },
      )}
    />
  );
}
