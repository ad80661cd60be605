// The screens of the routes.
export { OverviewScreen } from '../screens/overview/OverviewScreen';
export { ResearchScreen } from '../screens/research/ResearchScreen';
export { ChartsScreen } from '../screens/charts/ChartsScreen';
export { IdeasScreen, IdeasScreen as IdeaScreen } from '../screens/ideas/IdeasScreen';
export { AlertsScreen } from '../screens/alerts/AlertsScreen';
export { KeywordPage as KeywordScreen } from '../screens/research/KeywordPage';
export { RivalScreen } from '../screens/competitors/RivalPage';
export { ProductTab as ProductScreen } from './ProductTab';
export { SettingsScreen } from '../screens/settings/SettingsScreen';
export { SupportScreen } from '../screens/support/SupportScreen';
