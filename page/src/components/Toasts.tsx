import { useNoticeList, useNotices } from "../services";

/** Messages for the user; errors stay a little longer and are read out at once. */
export function Toasts() {
  const notices = useNotices();
  const list = useNoticeList(notices);
  return (
    <div class="toasts" aria-live="assertive" aria-relevant="additions">
      {list.map((notice) => (
        <div key={notice.id} class={`toast toast--${notice.kind}`} role={notice.kind === "error" ? "alert" : "status"}>
          <span>{notice.text}</span>
          <button type="button" class="toast-close" aria-label="Dismiss" onClick={() => notices.dismiss(notice.id)}>
            ×
          </button>
        </div>
      ))}
    </div>
  );
}
