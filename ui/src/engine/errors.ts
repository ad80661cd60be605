// The page's one error of engine requests and shell commands. Screens show its message only.
export class RequestError extends Error {
  readonly code: string;
  readonly detail?: string;
  readonly retryAt?: number;

  constructor(code: string, message: string, detail?: string, retryAt?: number) {
    super(message);
    this.name = 'RequestError';
    this.code = code;
    if (detail !== undefined) this.detail = detail;
    if (retryAt !== undefined) this.retryAt = retryAt;
  }

  // From any answer object with a "code" key; none for anything else.
  static from(value: unknown): RequestError | undefined {
    if (typeof value !== 'object' || value === null || !('code' in value)) return undefined;
    const v = value as Record<string, unknown>;
    return new RequestError(
      String(v.code),
      typeof v.message === 'string' ? v.message : '',
      typeof v.detail === 'string' ? v.detail : undefined,
      typeof v.retryAt === 'number' ? v.retryAt : undefined,
    );
  }
}

// A failure of a shell command: the shell's error answer, or its framework's plain text.
export function shellFailure(failure: unknown): RequestError {
  const parsed = typeof failure === 'string' ? parseObject(failure) : failure;
  return (
    RequestError.from(parsed) ??
    new RequestError('INTERNAL', 'That did not work.', textOf(failure))
  );
}

// The message of an error object, else the value written as text.
export function errorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === 'object' && error !== null && typeof (error as { message?: unknown }).message === 'string') {
    return (error as { message: string }).message;
  }
  return textOf(error);
}

function textOf(value: unknown): string {
  if (typeof value === 'string') return value;
  if (value instanceof Error) return value.message;
  try {
    return JSON.stringify(value) ?? String(value);
  } catch {
    return String(value);
  }
}

function parseObject(text: string): unknown {
  try {
    const v: unknown = JSON.parse(text);
    return typeof v === 'object' ? v : text;
  } catch {
    return text;
  }
}
