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
#   guest.sh initramfs [--modules CACHE_DIR NAME,...] OUTPUT FILE...
#       writes a gzip'd initramfs to OUTPUT holding busybox, tests/vm/init as /init, and each FILE at its
#       own absolute path together with the shared libraries it loads; a FILE given as SOURCE=PATH is put
#       at PATH instead; with --modules, also the named modules of the kernel in CACHE_DIR and every
#       module they need, which /init loads at boot
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

fail() { echo "guest.sh: $*" >&2; exit 1; }

# Unpacks the Debian package into ROOT, which it replaces; fails with apt-get's own words.
unpack_package() {
    local package=$1 root=$2
    command -v apt-get >/dev/null || fail "apt-get is needed to fetch the package $package"
    local download=$root.download
    rm -rf "$download" "$root"
    mkdir -p "$download"
    (cd "$download" && apt-get download -q "$package" >/dev/null 2>apt.log) ||
        fail "apt-get download $package failed: $(tail -n 3 "$download/apt.log") (run apt-get update as root first)"
    dpkg-deb -x "$download"/*.deb "$root"
    rm -rf "$download"
}

fetch_kernel() {
    local cache
    cache=$(mkdir -p "$1" && cd "$1" && pwd)  # absolute: the download runs in a folder below it
    local image
    image=$(ls "$cache"/root/boot/vmlinuz-* 2>/dev/null | head -n 1 || true)
    if [[ -z $image ]]; then
        # The metapackage names the current kernel package of the release.
        local package
        package=$(apt-cache depends linux-image-amd64 2>/dev/null | awk '/Depends: linux-image-[0-9]/ {print $2; exit}')
        [[ -n $package ]] || fail "apt-cache knows no linux-image-amd64 (run apt-get update as root first)"
        unpack_package "$package" "$cache/root"
        image=$(ls "$cache"/root/boot/vmlinuz-* | head -n 1)
    fi
    echo "$image"
}

# A package is whole once its folder is there: it is unpacked beside it and moved in place last.
fetch_package() {
    local cache=$1 package=$2
    if [[ ! -d $cache/$package ]]; then
        mkdir -p "$cache"
        unpack_package "$package" "$cache/$package.partial"
        mv "$cache/$package.partial" "$cache/$package"
    fi
    echo "$cache/$package"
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
    initramfs) shift; make_initramfs "$@" ;;
    *) fail "usage: guest.sh kernel CACHE_DIR | guest.sh package CACHE_DIR PACKAGE | guest.sh initramfs [--modules CACHE_DIR NAME,...] OUTPUT FILE..." ;;
esac
