// The recent places of the search palette, newest first, at most six.
export interface Place {
  to: string;
  title: string;
  detail: string;
  icon: string;
}

const key = 'quorvix-recent';

export function recentPlaces(): Place[] {
  try {
    const list: unknown = JSON.parse(localStorage.getItem(key) ?? '[]');
    return Array.isArray(list) ? (list as Place[]) : [];
  } catch {
    return [];
  }
}

export function rememberPlace(place: Place) {
  const list = [place, ...recentPlaces().filter((p) => p.to !== place.to)].slice(0, 6);
  try {
    localStorage.setItem(key, JSON.stringify(list));
  } catch {
    // A full or refused storage only loses the list of recent places.
  }
}
