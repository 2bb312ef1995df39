#!/bin/sh
# Set-up, build and run on a Debian machine.
#   scripts/zorvel.sh run    install what is missing, build in one pass (build/run), verify
#                            the bundled example (examples/fischer.xta with examples/fischer.q)
#   scripts/zorvel.sh test   install what is missing, build, run the whole test suite
#                            (plain build, then with AddressSanitizer and UBSan)
#   scripts/zorvel.sh build  install what is missing and build the release programs
#                            (two passes with profile feedback, build/release)
#   scripts/zorvel.sh install [PREFIX]
#                            build the release programs and install them in PREFIX/bin,
#                            the examples and the guide in PREFIX/share (default /usr/local)
#   scripts/zorvel.sh package
#                            build the release programs and a Debian package of them
#                            (build/release/zorvel_<version>_<arch>.deb)
set -eu

ROOT=$(cd "$(dirname "$0")/.." && pwd)
# As many jobs as there are processors to run them: a CPU quota of the
# control group gives fewer than the processors nproc counts.
processors() {
    n=$(nproc 2>/dev/null || echo 2)
    quota=""
    period=""
    if [ -r /sys/fs/cgroup/cpu.max ]; then
        read -r quota period < /sys/fs/cgroup/cpu.max || true
    elif [ -r /sys/fs/cgroup/cpu/cpu.cfs_quota_us ] && [ -r /sys/fs/cgroup/cpu/cpu.cfs_period_us ]; then
        quota=$(cat /sys/fs/cgroup/cpu/cpu.cfs_quota_us)
        period=$(cat /sys/fs/cgroup/cpu/cpu.cfs_period_us)
    fi
    case "$quota$period" in
        *[!0-9]*|"") ;;
        *)
            if [ "$quota" -gt 0 ] && [ "$period" -gt 0 ]; then
                q=$(( (quota + period - 1) / period ))
                [ "$q" -lt "$n" ] && n=$q
            fi
            ;;
    esac
    [ "$n" -ge 1 ] 2>/dev/null || n=1
    echo "$n"
}
JOBS=$(processors)
# Compiler-cache hits across checkouts in different folders.
export CCACHE_BASEDIR="$ROOT"
export CCACHE_NOHASHDIR=true
PACKAGES="cmake ninja-build g++ pkg-config ccache bison flex libboost-dev libboost-program-options-dev \
libxml2-dev libxxhash-dev liblinear-dev libffi-dev googletest libgtest-dev libgmock-dev libbenchmark-dev"

install_missing() {
    missing=""
    for p in $PACKAGES; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
    done
    if [ -n "$missing" ]; then
        echo "Installing:$missing"
        if [ "$(id -u)" -eq 0 ]; then SUDO=""; else SUDO="sudo"; fi
        $SUDO apt-get update -q
        DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends $missing
    fi
}

configure_and_build() {
    dir=$1; shift
    cmake -S "$ROOT" -B "$dir" -G Ninja "$@" >/dev/null
    cmake --build "$dir" -j "$JOBS"
}

# The release programs, optimised with profile feedback from a training run
# (two passes over the folder).
release_build() {
    JOBS=$JOBS "$ROOT/scripts/release_build.sh" "$ROOT/build/release" -DZORVEL_ASSERTIONS=OFF -DZORVEL_TESTS=OFF \
        -DZORVEL_BENCH=OFF
}

# The release programs in one pass, without profile feedback: the first run
# of a fresh checkout does not wait for a training pass.
quick_build() {
    echo "Building the verifier in one pass (build/run)"
    cmake -S "$ROOT" -B "$ROOT/build/run" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZORVEL_ASSERTIONS=OFF \
        -DZORVEL_TESTS=OFF -DZORVEL_BENCH=OFF >/dev/null
    cmake --build "$ROOT/build/run" -j "$JOBS" --target verifier
}

run_tests() {
    dir=$1
    ( cd "$dir" && ctest -j "$JOBS" --output-on-failure --no-tests=error )
}

cmd=${1:-run}
case "$cmd" in
    build)
        install_missing
        release_build
        ;;
    run)
        install_missing
        quick_build
        "$ROOT/build/run/verifier" "$ROOT/examples/fischer.xta" "$ROOT/examples/fischer.q"
        ;;
    test)
        install_missing
        # Batched sources: a cold build of both configurations in a fraction of the time.
        configure_and_build "$ROOT/build/test" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZORVEL_BENCH=OFF -DZORVEL_UNITY=ON \
            -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1"
        run_tests "$ROOT/build/test"
        configure_and_build "$ROOT/build/sanitize" -DCMAKE_BUILD_TYPE=Debug -DZORVEL_SANITIZE=ON -DZORVEL_BENCH=OFF \
            -DZORVEL_UNITY=ON -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_C_FLAGS_DEBUG="-O1 -g1"
        ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 run_tests "$ROOT/build/sanitize"
        ;;
    install)
        prefix=${2:-/usr/local}
        install_missing
        release_build
        cmake --install "$ROOT/build/release" --prefix "$prefix"
        ;;
    package)
        install_missing
        release_build
        ( cd "$ROOT/build/release" && cpack -G DEB )
        ;;
    *)
        echo "usage: $0 run|test|build|install [PREFIX]|package" >&2
        exit 2
        ;;
esac
