// The screens of the routes, each drawn in its smallest form until its own work fills it in.
import { useParams } from '@tanstack/react-router';
import { PageLayout } from '../screens/common';
import { KeywordsTab } from '../screens/keywords/KeywordsTab';
import { currentProduct } from '../state';

function Screen({ title }: { title: string }) {
  return <PageLayout title={title} />;
}

export const OverviewScreen = () => <Screen title="Overview" />;
export const ResearchScreen = () => <Screen title="Research" />;
export const ChartsScreen = () => <Screen title="Top charts" />;
export const IdeasScreen = () => <Screen title="Ideas" />;
export const IdeaScreen = () => <Screen title="Idea" />;
export const AlertsScreen = () => <Screen title="Alerts" />;
export const KeywordScreen = () => <Screen title={useParams({ strict: false }).query ?? 'Keyword'} />;
export const RivalScreen = () => <Screen title="Competitor" />;
// The product's tabs; the keywords tab takes the product the route names.
export function ProductScreen() {
  const { tab } = useParams({ strict: false }) as { tab?: string };
  const product = currentProduct();
  if (product && tab === 'keywords') return <KeywordsTab product={product} />;
  return <Screen title={product?.name ?? 'Product'} />;
}
export const SettingsScreen = () => <Screen title="Settings" />;
export const SupportScreen = () => <Screen title="Support" />;
