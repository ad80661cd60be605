// The page's only way to the engine and the shell.
export { RequestError, errorText } from './errors';
export { insideShell, onMac, type QuorvixShell } from './shellApi';
export { callEngine, invokeShell, listenEngine, noteCrash, downloadBlob, type Args, type EngineEvent } from './bridge';
export { pictureUrl, sizedPictureUrl } from './pictures';
export { ShellCommands, announceSaved, type Backup } from './shell';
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
  CompareRow,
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
  KeywordDetail,
  KeywordRow,
  Popularity,
  RankState,
  Suggested,
  JsonShape,
  Library,
  PlayConsent,
  RunnerStatus,
  Slowed,
  Product,
  Settings,
  StartWord,
  StoreApp,
  TopAppInfo,
  TopEntry,
} from './answers';
