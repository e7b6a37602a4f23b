# Helpers for scripts that run the standalone app end to end. Sourced, not run.
#
#   source scripts/app-session.sh
#   app_session_begin "$@"        # re-runs the script under xvfb-run; makes a fresh home
#   app_session_start_jack        # a dummy JACK server of the script's own (48 kHz, 512 frames)
#   app_session_start_app APP     # starts the app, waits for its main window ($app_window)
#   app_session_colour_at X Y     # the colour on screen there, as "EAE5DB"
#   app_session_colours_in W H X Y  # how many colours the last screenshot has in that area
#   app_session_quit_app TERM     # signals it, waits; sets app_status to its exit status
#
# Everything started is ended when the script exits. The app writes its log to
# "$app_home/app.log" and its settings to "$app_settings"; the JACK server's name is in
# JACK_DEFAULT_SERVER, so jack_lsp, jack_connect and jack_rec reach it.

app_window_name="quorlin piano lite"
app_pid=""
app_window=""
jack_pid=""

app_session_begin() {
    if [ -z "${QUORLIN_APP_SESSION_DISPLAY:-}" ]; then
        exec xvfb-run -a -s "-screen 0 1280x800x24" env QUORLIN_APP_SESSION_DISPLAY=1 "$0" "$@"
    fi
    app_home="$(mktemp -d)"
    export HOME="$app_home" XDG_CONFIG_HOME="$app_home/.config" QUORLIN_SYSTEM_DATA_DIR="$app_home/system"
    app_settings="$XDG_CONFIG_HOME/$app_window_name.settings"
    # No JACK server unless the script starts one: never one that happens to run here.
    export JACK_DEFAULT_SERVER="quorlin-app-$$"
    trap app_session_end EXIT
}

app_session_end() {
    if [ -n "$app_pid" ] && kill -0 "$app_pid" 2>/dev/null; then
        kill -KILL "$app_pid" 2>/dev/null || true
    fi
    app_session_stop_jack
    rm -rf "$app_home"
}

app_session_start_jack() {
    # JACK allows only a few servers at once on a machine: wait for a place (90 s at most).
    for _ in $(seq 1 90); do
        jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 512 >"$app_home/jackd.log" 2>&1 &
        jack_pid=$!
        for _ in $(seq 1 100); do
            if jack_lsp >/dev/null 2>&1; then
                return 0
            fi
            kill -0 "$jack_pid" 2>/dev/null || break
            sleep 0.1
        done
        wait "$jack_pid" 2>/dev/null || true
        jack_pid=""
        grep -q "Too many servers" "$app_home/jackd.log" || break
        sleep 1
    done
    echo "the JACK server did not start:"
    cat "$app_home/jackd.log"
    return 1
}

app_session_stop_jack() {
    if [ -n "$jack_pid" ]; then
        kill -TERM "$jack_pid" 2>/dev/null || true
        wait "$jack_pid" 2>/dev/null || true
        jack_pid=""
    fi
}

# app_session_start_app APP [ARGS...]: fails when no main window shows within 20 s. The
# window is the visible top-level one of that name (the page's own GTK window has it too).
app_session_start_app() {
    "$@" >"$app_home/app.log" 2>&1 &
    app_pid=$!
    for _ in $(seq 1 100); do
        app_window="$(xdotool search --onlyvisible --maxdepth 1 --name "^$app_window_name\$" 2>/dev/null | head -1 || true)"
        if [ -n "$app_window" ]; then
            return 0
        fi
        if ! kill -0 "$app_pid" 2>/dev/null; then
            echo "the app exited early:"
            cat "$app_home/app.log"
            return 1
        fi
        sleep 0.2
    done
    echo "no window appeared within 20 s"
    cat "$app_home/app.log"
    return 1
}

# app_session_colour_at X Y: the colour of the screen's pixel there, as six hex digits.
app_session_colour_at() {
    import -window root "$app_home/screen.png"
    convert "$app_home/screen.png" -crop "1x1+$1+$2" -format "%[hex:u]" info: | cut -c1-6
}

# app_session_colours_in WIDTH HEIGHT X Y: the number of distinct colours in that area of the
# screenshot app_session_colour_at took last.
app_session_colours_in() {
    convert "$app_home/screen.png" -crop "$1x$2+$3+$4" -format "%k" info:
}

# app_session_quit_app SIGNAL: fails when the app is still running 20 s later.
app_session_quit_app() {
    kill -"$1" "$app_pid"
    for _ in $(seq 1 200); do
        kill -0 "$app_pid" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$app_pid" 2>/dev/null; then
        echo "the app did not quit within 20 s of SIG$1"
        return 1
    fi
    app_status=0
    wait "$app_pid" || app_status=$?
    app_pid=""
}

# app_session_expect_saved_state: the settings file holds the processor's state.
app_session_expect_saved_state() {
    if ! grep -q 'name="filterState"' "$app_settings" 2>/dev/null; then
        echo "no \"filterState\" in $app_settings"
        cat "$app_settings" 2>/dev/null || true
        return 1
    fi
}
