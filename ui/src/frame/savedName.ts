// The folder and file of a saved file's path, for the toast that says where it went.
export function savedName(path: string): string {
  const pieces = path.split(/[\\/]/).filter((p) => p !== '');
  return pieces.length <= 1 ? path : pieces.slice(-2).join('/');
}
