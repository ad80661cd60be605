import {
  createRootRoute,
  createRoute,
  createRouter,
  redirect,
  type AnyRoute,
  type RouteComponent,
} from '@tanstack/react-router';
import { AppFrame } from './AppFrame';
import { ErrorPage } from './ErrorPage';
import * as screens from './screens';

// The address's search is read as written: no value is taken for JSON or a number, so
// "?q=3.0" asks for "3.0" and "?q=%22calm%22" for the quoted word.
export function parseTextSearch(searchText: string): Record<string, string> {
  const first = new Map<string, string>();
  for (const [k, v] of new URLSearchParams(searchText)) if (!first.has(k)) first.set(k, v);
  return Object.fromEntries(first);
}

// Texts are written as they are; anything else a screen passes as JSON.
export function stringifyTextSearch(search: Record<string, unknown>): string {
  const params = new URLSearchParams();
  for (const [k, v] of Object.entries(search)) {
    if (v !== undefined) params.set(k, typeof v === 'string' ? v : JSON.stringify(v));
  }
  const text = params.toString();
  return text ? `?${text}` : '';
}

// Every search parameter reaches a screen as text.
export function textSearch(search: Record<string, unknown>): Record<string, string> {
  return Object.fromEntries(
    Object.entries(search)
      .filter(([, v]) => v !== undefined)
      .map(([k, v]) => [k, typeof v === 'string' ? v : JSON.stringify(v)]),
  );
}

const rootRoute = createRootRoute({ component: AppFrame, notFoundComponent: screens.OverviewScreen });

const child = (path: string, component: RouteComponent) =>
  createRoute({ getParentRoute: () => rootRoute, path, component, validateSearch: textSearch });

const routes: AnyRoute[] = [
  createRoute({
    getParentRoute: () => rootRoute,
    path: '/',
    beforeLoad: () => {
      throw redirect({ to: '/overview', replace: true });
    },
  }),
  child('/overview', screens.OverviewScreen),
  child('/research', screens.ResearchScreen),
  child('/charts', screens.ChartsScreen),
  child('/ideas', screens.IdeasScreen),
  child('/ideas/$id', screens.IdeaScreen),
  child('/alerts', screens.AlertsScreen),
  child('/app/$id/keyword/$query', screens.KeywordScreen),
  child('/app/$id/rival/$rival', screens.RivalScreen),
  child('/app/$id/$tab', screens.ProductScreen),
  child('/settings/$page', screens.SettingsScreen),
  child('/support', screens.SupportScreen),
  child('/support/$id', screens.SupportScreen),
  // Any other path shows the overview inside the frame.
  child('$', screens.OverviewScreen),
];

export const routeTable = rootRoute.addChildren(routes);

export function makeRouter(history?: Parameters<typeof createRouter>[0]['history']) {
  return createRouter({
    routeTree: routeTable,
    history,
    defaultPreload: false,
    scrollRestoration: false,
    parseSearch: parseTextSearch,
    stringifySearch: stringifyTextSearch,
    defaultErrorComponent: ({ error, reset }) => <ErrorPage error={error} reset={reset} />,
  });
}
