// The screens of the routes, each drawn in its smallest form until its own work fills it in.
import { PageLayout } from '../screens/common';

function Screen({ title }: { title: string }) {
  return <PageLayout title={title} />;
}

export { OverviewScreen } from '../screens/overview/OverviewScreen';
export { ResearchScreen } from '../screens/research/ResearchScreen';
export const ChartsScreen = () => <Screen title="Top charts" />;
export const IdeasScreen = () => <Screen title="Ideas" />;
export const IdeaScreen = () => <Screen title="Idea" />;
export const AlertsScreen = () => <Screen title="Alerts" />;
export { KeywordPage as KeywordScreen } from '../screens/research/KeywordPage';
export const RivalScreen = () => <Screen title="Competitor" />;
export { ProductTab as ProductScreen } from '../screens/product/ProductTab';
export const SettingsScreen = () => <Screen title="Settings" />;
export const SupportScreen = () => <Screen title="Support" />;
