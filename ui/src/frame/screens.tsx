// The screens of the routes, each drawn in its smallest form until its own work fills it in.
import { useParams } from '@tanstack/react-router';
import { PageLayout } from '../screens/common';

function Screen({ title }: { title: string }) {
  return <PageLayout title={title} />;
}

export { OverviewScreen } from '../screens/overview/OverviewScreen';
export const ResearchScreen = () => <Screen title="Research" />;
export const ChartsScreen = () => <Screen title="Top charts" />;
export const IdeasScreen = () => <Screen title="Ideas" />;
export const IdeaScreen = () => <Screen title="Idea" />;
export const AlertsScreen = () => <Screen title="Alerts" />;
export const KeywordScreen = () => <Screen title={useParams({ strict: false }).query ?? 'Keyword'} />;
export const RivalScreen = () => <Screen title="Competitor" />;
export { ProductTab as ProductScreen } from '../screens/product/ProductTab';
export const SettingsScreen = () => <Screen title="Settings" />;
export const SupportScreen = () => <Screen title="Support" />;
