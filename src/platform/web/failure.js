// A failure that ends the page: its message is the one line the page shows,
// naming the file and the reason.
export class PageFailure extends Error {}

// The line to show for any failure, expected or not.
export function describeFailure(error) {
  return error instanceof PageFailure ? error.message : `pliv: ${error?.message ?? error}`;
}
