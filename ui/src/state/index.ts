export { uiState, uiDefaults, makeUiState, type UiFields, type Platform, type Store } from './uiState';
export { dialogState, type DialogRequest } from './dialogs';
export { navigate, navigateWithTransition, bindNavigation } from './navigation';
export {
  bootQuery,
  useBootQuery,
  bootData,
  currentSettings,
  currentLibrary,
  countryNames,
  makeCountryNames,
  currentProduct,
  type BootData,
  type Country,
  type Library,
  type Product,
  type Settings,
  type SettingsPatch,
  type AlertSettings,
  type AlertRuleSetting,
  type PlayConsent,
} from './boot';
export { productView, productChoices } from './productView';
export * from './common';
export { makerSite, outsideSites } from './sites';
export { liveStatus } from './status';
