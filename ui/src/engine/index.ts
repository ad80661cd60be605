// The page's only way to the engine and the shell.
export { RequestError, errorText } from './errors';
export { insideShell, onMac, type QuorvixShell } from './shellApi';
export { callEngine, invokeShell, listenEngine, noteCrash, downloadBlob, type Args, type EngineEvent } from './bridge';
export { pictureUrl, sizedPictureUrl } from './pictures';
export { ShellCommands, announceSaved, useTrayShown, type Backup } from './shell';
export {
  queryCache,
  engineQuery,
  engineQueryOptions,
  engineMutation,
  useErrorToast,
  refreshMethods,
  refreshOnEvent,
  refreshTable,
  type MutationOptions,
} from './cache';
export type {
  AddedKeywords,
  AlertRuleSetting,
  AlertSettings,
  BootData,
  CheckCoverage,
  CountryProgress,
  CrashReport,
  DeeplKey,
  ExportFile,
  ImportDone,
  Outbox,
  SavedDraft,
  SentTicket,
  SourceStatus,
  Country,
  Hints,
  JsonShape,
  Library,
  PlayConsent,
  Product,
  Settings,
  StartWord,
  StoreApp,
} from './answers';
