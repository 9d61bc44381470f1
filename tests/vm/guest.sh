#!/usr/bin/env bash
# Builds what a test guest boots: the distribution's kernel, fetched once as a Debian package and kept
# in the build tree, and an initramfs of busybox, the guest's /init and the files a test puts in.
#
#   guest.sh kernel CACHE_DIR
#       prints the path of the kernel image, fetching and unpacking the package into CACHE_DIR first
#       when it is not there yet; its modules are in CACHE_DIR/root/lib/modules
#   guest.sh package CACHE_DIR PACKAGE
#       prints the folder that holds the files of the Debian package PACKAGE, fetching it with apt-get
#       download and unpacking it into CACHE_DIR/PACKAGE first when it is not there yet
#   guest.sh downloads KERNEL_CACHE_DIR PACKAGE_CACHE_DIR PACKAGE...
#       the kernel and each PACKAGE, as the two above fetch them, printing nothing: what the guest tests
#       run once before any of them starts
#   guest.sh initramfs [--modules CACHE_DIR NAME,...] OUTPUT FILE...
#       writes a gzip'd initramfs to OUTPUT holding busybox, tests/vm/init as /init, and each FILE at its
#       own absolute path together with the shared libraries it loads; a FILE given as SOURCE=PATH is put
#       at PATH instead; with --modules, also the named modules of the kernel in CACHE_DIR and every
#       module they need, which /init loads at boot
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

fail() { echo "guest.sh: $*" >&2; exit 1; }

# One fetch at a time per cache folder, so that two calls at once (two tests, or a test and a hand
# run) neither download into the same place nor see a half-unpacked package; the second waits and
# then finds the first one's result.
lock_cache() {
    local cache=$1
    exec {cache_lock}>"$cache/.lock"
    flock -w 600 "$cache_lock" || fail "$cache/.lock is still held after 600 s by another guest.sh fetching there"
}

# The remedy for a fetch of PACKAGE that failed, when the package lists are the cause: missing
# altogether, knowing no candidate for it, or so old that the mirror no longer has the version they
# name. Nothing otherwise: apt-get's own words then say what to mend.
lists_remedy() {
    local package=$1 words=${2:-}
    if ! compgen -G '/var/lib/apt/lists/*_Packages*' >/dev/null; then
        echo " (there are no package lists in /var/lib/apt/lists: run apt-get update as root first)"
    elif ! apt-cache policy "$package" 2>/dev/null | grep -q 'Candidate: [^(]'; then
        echo " (the package lists have no candidate for $package: run apt-get update as root, or add a source that has it)"
    elif [[ $words == *"404"* ]]; then
        echo " (the package lists name a version that the mirror no longer has: run apt-get update as root)"
    fi
}

# Unpacks the Debian package into CACHE/NAME, which it replaces: in a folder of its own beside it
# first, renamed into place once whole. Called with the cache's lock held; fails with apt-get's own words.
unpack_package() {
    local cache=$1 package=$2 target=$1/$3
    command -v apt-get >/dev/null || fail "apt-get is needed to fetch the package $package"
    rm -rf "$cache"/.unpack-*  # with the lock held, any there were left by a fetch that was killed
    unpack_folder=$(mktemp -d "$cache/.unpack-XXXXXX")
    trap 'rm -rf "$unpack_folder"' EXIT
    chmod 755 "$unpack_folder"  # apt-get downloads as the user _apt where it can
    local words
    if ! words=$(cd "$unpack_folder" && apt-get download -q "$package" 2>&1 >/dev/null); then
        fail "apt-get download $package failed: $(tail -n 3 <<<"$words" | paste -sd ' ')$(lists_remedy "$package" "$words")"
    fi
    words=$(dpkg-deb -x "$unpack_folder"/*.deb "$unpack_folder/files" 2>&1) ||
        fail "dpkg-deb could not unpack $package: $words"
    rm -rf "$target"  # left half-made by a run that had no lock
    mv "$unpack_folder/files" "$target"
}

fetch_kernel() {
    local cache
    cache=$(mkdir -p "$1" && cd "$1" && pwd)  # absolute: the download runs in a folder below it
    lock_cache "$cache"
    local image
    image=$(ls "$cache"/root/boot/vmlinuz-* 2>/dev/null | head -n 1 || true)
    if [[ -z $image ]]; then
        # The metapackage names the current kernel package of the release.
        local words package
        words=$(apt-cache depends linux-image-amd64 2>&1) || true
        package=$(awk '/Depends: linux-image-[0-9]/ {print $2; exit}' <<<"$words")
        [[ -n $package ]] ||
            fail "apt-cache depends linux-image-amd64 names no kernel package: $(tail -n 3 <<<"$words" | paste -sd ' ')$(lists_remedy linux-image-amd64)"
        unpack_package "$cache" "$package" root
        image=$(ls "$cache"/root/boot/vmlinuz-* | head -n 1)
    fi
    echo "$image"
}

# A package is whole once its folder is there: it is unpacked beside it and renamed into place last.
fetch_package() {
    local cache
    cache=$(mkdir -p "$1" && cd "$1" && pwd)
    local package=$2
    lock_cache "$cache"
    [[ -d $cache/$package ]] || unpack_package "$cache" "$package" "$package"
    echo "$cache/$package"
}

fetch_downloads() {
    local kernel_cache=$1 package_cache=$2
    shift 2
    (fetch_kernel "$kernel_cache" >/dev/null)
    local package
    for package in "$@"; do (fetch_package "$package_cache" "$package" >/dev/null); done
}

# Copies a file to the same path under the root, with every library that ldd names for it.
copy_with_libraries() {
    local root=$1 source=$2 target=$3
    mkdir -p "$root$(dirname "$target")"
    cp -a "$source" "$root$target"
    local library
    for library in $(ldd "$source" 2>/dev/null | grep -o '/[^ ]*' || true); do
        [[ -e $root$library ]] && continue
        mkdir -p "$root$(dirname "$library")"
        cp -L "$library" "$root$library"
    done
}

# Copies the module NAME of the kernel's module tree into the root's /lib/modules after the modules it
# needs, and lists it in /lib/modules/load-order, which therefore names every module after those it
# needs. The package ships no modules.dep (depmod makes it on installation), so the needs are read from
# each module's own depends= field, from which depmod makes it too.
add_module() {
    local root=$1 tree=$2 name=${3//-/_}
    grep -qx "/lib/modules/$name.ko" "$root/lib/modules/load-order" 2>/dev/null && return
    local file
    # A module's file may spell its name with - where the kernel says _ (crc32c-intel, crc32c_intel).
    file=$(find "$tree/kernel" \( -name "$name.ko" -o -name "${name//_/-}.ko" \) -print -quit)
    [[ -n $file ]] || fail "the kernel in $tree has no module $name (built in, if modules.builtin names it)"
    local needed
    needed=$(tr '\0' '\n' < "$file" | sed -n 's/^depends=//p')
    for dependency in ${needed//,/ }; do add_module "$root" "$tree" "$dependency"; done
    cp "$file" "$root/lib/modules/$name.ko"
    echo "/lib/modules/$name.ko" >> "$root/lib/modules/load-order"
}

make_initramfs() {
    local modules_cache="" modules=""
    if [[ ${1:-} == --modules ]]; then modules_cache=$2 modules=$3; shift 3; fi
    local output=$1; shift
    local busybox
    busybox=$(command -v busybox) || fail "busybox is needed (Debian package busybox-static)"
    ldd "$busybox" >/dev/null 2>&1 && fail "$busybox is not static: install the Debian package busybox-static"
    local root
    root=$(mktemp -d)
    chmod 755 "$root"  # it becomes the guest's /, which every user must be able to walk
    trap 'rm -rf "$root"' RETURN
    mkdir -p "$root"/{bin,dev,proc,sys,tmp,etc,root}
    cp "$busybox" "$root/bin/busybox"
    cp "$here/init" "$root/init"
    chmod 755 "$root/init"
    local file
    for file in "$@"; do
        if [[ $file == *=* ]]; then copy_with_libraries "$root" "${file%%=*}" "${file#*=}"
        else copy_with_libraries "$root" "$file" "$file"; fi
    done
    if [[ -n $modules ]]; then
        local tree
        tree=$(ls -d "$modules_cache"/root/lib/modules/*/ 2>/dev/null | head -n 1 || true)
        [[ -n $tree ]] || fail "no kernel modules in $modules_cache/root/lib/modules (run guest.sh kernel $modules_cache first)"
        mkdir -p "$root/lib/modules"
        local module
        for module in ${modules//,/ }; do add_module "$root" "$tree" "$module"; done
    fi
    (cd "$root" && find . | "$busybox" cpio -o -H newc 2>/dev/null | gzip -1) > "$output"
}

case ${1:-} in
    kernel) fetch_kernel "$2" ;;
    package) fetch_package "$2" "$3" ;;
    downloads) shift; fetch_downloads "$@" ;;
    initramfs) shift; make_initramfs "$@" ;;
    *) fail "usage: guest.sh kernel CACHE_DIR | guest.sh package CACHE_DIR PACKAGE | guest.sh downloads KERNEL_CACHE_DIR PACKAGE_CACHE_DIR PACKAGE... | guest.sh initramfs [--modules CACHE_DIR NAME,...] OUTPUT FILE..." ;;
esac
