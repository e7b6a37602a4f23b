import type { ComponentChildren } from "preact";

/** A titled group of controls on a card. */
export function Group({ id, title, className, children }: { id: string; title: string; className?: string; children: ComponentChildren }) {
  return (
    <div class={`group${className ? ` ${className}` : ""}`} role="group" aria-labelledby={id}>
      <h3 id={id} class="group-title">
        {title}
      </h3>
      {children}
    </div>
  );
}
