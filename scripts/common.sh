# Shared by the set-up and test scripts. Sourced, not run.

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="$(nproc)"

# ccache needs sloppy time macros: juce_core uses __DATE__.
export CCACHE_SLOPPINESS=time_macros
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

install_packages() {
    local wanted missing=()
    mapfile -t wanted < <(grep -v '^#' "$root/scripts/packages.txt" | sed '/^$/d')
    for p in "${wanted[@]}"; do
        # A node already on the PATH is the one the scripts use; apt's would only shadow it.
        if [ "$p" = nodejs ] && command -v node >/dev/null 2>&1; then
            continue
        fi
        is_installed "$p" || missing+=("$p")
    done
    apt_install "${missing[@]}"

    # Debian's npm only where node came without one.
    if ! command -v npm >/dev/null 2>&1; then
        apt_install npm
    fi
}

is_installed() {
    dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

apt_install() {
    if [ $# -eq 0 ]; then
        return 0
    fi
    echo "Installing: $*"
    export DEBIAN_FRONTEND=noninteractive
    as_root apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$@"
}

# Succeeds when version $1 (such as 20.20.2) is at least $2 (such as 20 or 18.19.0).
version_at_least() {
    [ "$(printf '%s\n%s\n' "$2" "$1" | sort -V | head -n 1)" = "$2" ]
}

# npm ci in every folder with a committed lockfile, after checking that node is at least what
# its package.json's engines.node asks (">=X.Y.Z"). Skipped while the installed lockfile is
# the committed one.
install_node_packages() {
    local have lock dir wanted
    have="$(node --version)"
    have="${have#v}"
    while IFS= read -r lock; do
        dir="$root/$(dirname "$lock")"
        wanted="$(node -p "((require('$dir/package.json').engines || {}).node || '')")"
        wanted="${wanted#>=}"
        if [ -n "$wanted" ] && ! version_at_least "$have" "$wanted"; then
            echo "node $have is older than $wanted, which $dir/package.json needs (engines.node): install a newer nodejs" >&2
            return 1
        fi
        if cmp -s "$dir/package-lock.json" "$dir/node_modules/.installed-lock.json"; then
            continue
        fi
        echo "npm ci in $dir"
        (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error) || return 1
        cp "$dir/package-lock.json" "$dir/node_modules/.installed-lock.json"
    done < <(git -C "$root" ls-files '*package-lock.json' | grep -v node_modules)
}

launcher_args() {
    if command -v ccache >/dev/null 2>&1; then
        echo "-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache"
    fi
}

# configure_and_build DIR BUILD_TYPE [extra cmake args...]
configure_and_build() {
    local dir="$1" type="$2"
    shift 2
    # shellcheck disable=SC2046
    cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" $(launcher_args) "$@" >"$dir.configure.log" 2>&1 \
        || { mkdir -p "$dir"; cat "$dir.configure.log"; return 1; }
    cmake --build "$dir" --parallel "$jobs"
}
