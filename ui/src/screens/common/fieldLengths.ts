// The lengths of a store page's fields and the most each may hold.
// Lengths as the stores count them: UTF-16 code units.
export const fieldLength = (text: string | null | undefined) => (text ?? '').length;

export const fieldLimits = { name: 30, subtitle: 30, keywords: 100, short: 80 } as const;
