# Sourced by the build scripts with `root` set to the checkout's top directory. Puts ccache in
# front of the compilers when it is installed, keyed so that every checkout on the machine shares
# one cache: paths under the checkout are hashed relative to it and the working directory is left
# out, so a fresh clone elsewhere (CI's) hits what a developer's builds compiled. Sets
# `launcher` to the cmake arguments that select it (empty without ccache).
launcher=()
if command -v ccache > /dev/null && [ "${ZEMO_NO_CCACHE:-0}" != 1 ]; then
  export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true
  export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-25G}"
  # The keying goes into the launcher too, so that a later build from a shell that did not source
  # this file still hashes paths relative to the checkout.
  keyed="env;CCACHE_BASEDIR=$root;CCACHE_NOHASHDIR=true;ccache"
  launcher=("-DCMAKE_CXX_COMPILER_LAUNCHER=$keyed" "-DCMAKE_C_COMPILER_LAUNCHER=$keyed")
  unset keyed
fi

# Prints the cache's hit rate since the last zeroing, under a title.
ccache_report() {
  command -v ccache > /dev/null || return 0
  local stats
  stats="$(ccache --print-stats 2> /dev/null)" || return 0
  awk -F'\t' -v title="$1" '
    $1 == "direct_cache_hit" || $1 == "preprocessed_cache_hit" { hit += $2 }
    $1 == "cache_miss" { miss += $2 }
    END { n = hit + miss; printf "ccache %s: %d hits, %d misses (%.0f%% hit rate)\n", title, hit, miss, n ? 100 * hit / n : 0 }' <<< "$stats"
}
