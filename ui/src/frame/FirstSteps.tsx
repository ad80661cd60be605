// The place of the first-start steps; they hand over to the application by setting
// "onboarded", which refreshes the boot answer.
export function FirstSteps() {
  return <div className="d-splash" data-drag-region />;
}
