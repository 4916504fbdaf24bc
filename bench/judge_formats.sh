#!/bin/bash
# The random judge over files of many formats made here with real tools:
# images, sound, video, documents, archives and compressors, OpenPGP and
# other keys and secrets, programs, fonts, text, and the formats that are
# uniform by design. Each file is encrypted and decrypted by the program
# under the right pass phrase (the output must be the file, byte for byte,
# and must draw no warning unless its format is uniform by design) and once
# under a wrong one, and judged in memory after WRONG_PHRASES wrong ones
# (quelm_judge_files, as bench/judge_files.sh does): how many go unwarned.
#
#   bench/judge_formats.sh [BUILD_FOLDER [FOLDER [WRONG_PHRASES]]]
#
# BUILD_FOLDER (default build-bench) must hold quelm and, built with
# -DQUELM_BENCH=ON, bench/quelm_judge_files; FOLDER (default
# /tmp/quelm-judge-formats) receives the files, one folder a format, and
# list.tsv, their list; WRONG_PHRASES defaults to 200. As root it installs
# the tools from Debian's packages first. The plain material comes from
# fixed seeds, so a second run makes the same mix (keys, and what is
# encrypted, differ from run to run, as they must); KEEP=1 keeps the files
# of a former run and judges them again.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 2
build=${1:-build-bench}
dir=${2:-/tmp/quelm-judge-formats}
wrong=${3:-200}
quelm=$build/quelm
judge=$build/bench/quelm_judge_files
for program in "$quelm" "$judge"; do
  [ -x "$program" ] || { echo "$program not found: build with -DQUELM_BENCH=ON" >&2; exit 2; }
done
quelm=$(realpath "$quelm") judge=$(realpath "$judge")

tools=(keepassxc ffmpeg x264 x265 wavpack libjxl-tools libopenjp2-tools djvulibre-bin zpaq lzma
  7zip brotli lzip lzop lz4 zstd xz-utils bzip2 pigz zopfli ncompress lrzip arj gcab cpio
  genisoimage squashfs-tools wimtools libarchive-tools zip poppler-utils ghostscript pandoc
  libreoffice-writer-nogui libreoffice-calc-nogui libreoffice-impress-nogui imagemagick webp
  libavif-bin libheif-examples libtiff-tools netpbm librsvg2-bin sox flac lame opus-tools
  vorbis-tools espeak-ng gnupg pass sq rnp age openssl ccrypt sqlcipher sqlite3 git gcc
  gcc-mingw-w64-x86-64 default-jdk-headless python3 gettext ncurses-bin fontforge-nox woff2
  fonts-dejavu-core groff)
if [ "$(id -u)" = 0 ]; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q -o DPkg::Lock::Timeout=900 \
    --no-install-recommends "${tools[@]}" >/dev/null || exit 2
fi

RIGHT="correct horse battery staple"
WRONG="correct horse battery stapler"
list=$dir/list.tsv
log=$dir/make.log
licenses=/usr/share/common-licenses

# Plain material of about $1 bytes, different for each $2: licence texts
# with a line of their own now and then.
text() {
  local size=$1 seed=$2 i=0
  while :; do
    for f in GPL-3 LGPL-2.1 Apache-2.0 MPL-2.0 Artistic GFDL-1.3 GPL-2; do
      echo "== $seed.$i =="
      cat "$licenses/$f"
      i=$((i + 1))
    done
  done | tail -c +$((seed * 997 + 1)) | head -c "$size"
}

# Text, programs and libraries of this system together, as a folder that an
# archive would hold: $1 the folder, $2 about how many bytes.
tree() {
  local out=$1 size=$2
  mkdir -p "$out"
  text $((size / 2)) 3 >"$out/notes.txt"
  for f in /usr/bin/{ls,cp,tar,gzip,sed,grep,find,xargs,date,sort}; do
    [ "$(du -sb "$out" | cut -f1)" -lt "$size" ] || break
    cp "$f" "$out/$(basename "$f").bin"
  done
}

say() { printf '%s\n' "$*" >>"$log"; }
# Runs a maker's command; its failure is logged and the run goes on.
run() { "$@" >>"$log" 2>&1 || say "failed ($?): $*"; }
# FAMILY/FORMAT FILE: a made file joins the list (64 bytes or more).
add() {
  local size
  size=$(stat -c %s "$2" 2>/dev/null) || { say "not made: $2"; return; }
  [ "$size" -ge 64 ] || { say "shorter than 64 bytes: $2"; return; }
  printf '%s\t%s\n' "$1" "$2" >>"$list"
}
# A folder for one format; prints its name.
at() { mkdir -p "$dir/$1" && printf '%s' "$dir/$1"; }

make_images() {
  local d i size s
  d=$(at images.src)
  for i in 1 2 3 4 5 6; do
    size=$((32 * i * i + 32))x$((24 * i * i + 24))
    run convert -seed "$i" -size "$size" plasma:fractal -blur 0x1 "$d/photo$i.png"
    run convert -seed "$i" -size "$size" xc: +noise Random -colorspace Gray "$d/noise$i.png"
    run convert -size "$size" gradient:navy-orange -swirl $((i * 60)) "$d/art$i.png"
  done
  for src in "$d"/*.png; do
    s=$(basename "$src" .png)
    for f in png jpg gif tif bmp tga psd pcx ico ppm pgm webp; do
      local out
      out=$(at "images/$f")/$s.$f
      case $f in
        ico) run convert "$src" -resize '256x256>' "$out" ;;
        pgm) run convert "$src" -colorspace Gray "$out" ;;
        *) run convert "$src" "$out" ;;
      esac
      add "images/$f" "$out"
    done
    run convert "$src" -endian MSB -compress lzw "$(at images/tif-big-endian)/$s.tif"
    add images/tif-big-endian "$dir/images/tif-big-endian/$s.tif"
    run convert "$src" -interlace Plane -quality 80 "$(at images/jpg-progressive)/$s.jpg"
    add images/jpg-progressive "$dir/images/jpg-progressive/$s.jpg"
    run cwebp -quiet -lossless "$src" -o "$(at images/webp-lossless)/$s.webp"
    add images/webp-lossless "$dir/images/webp-lossless/$s.webp"
    run avifenc -j 4 "$src" "$(at images/avif)/$s.avif"
    add images/avif "$dir/images/avif/$s.avif"
    run heif-enc -q 60 "$src" -o "$(at images/heic)/$s.heic"
    add images/heic "$dir/images/heic/$s.heic"
    run cjxl --quiet "$src" "$(at images/jxl)/$s.jxl" -q 85
    add images/jxl "$dir/images/jxl/$s.jxl"
    run cjxl --quiet --container=1 "$src" "$(at images/jxl-container)/$s.jxl" -d 0
    add images/jxl-container "$dir/images/jxl-container/$s.jxl"
    run opj_compress -i "$src" -o "$(at images/j2k)/$s.j2k" -r 10
    add images/j2k "$dir/images/j2k/$s.j2k"
    run opj_compress -i "$src" -o "$(at images/jp2)/$s.jp2"
    add images/jp2 "$dir/images/jp2/$s.jp2"
    run c44 "$dir/images/ppm/$s.ppm" "$(at images/djvu)/$s.djvu"
    add images/djvu "$dir/images/djvu/$s.djvu"
    run convert "$src" -colorspace Gray -threshold 50% "$d/$s.pbm"
    run cjb2 "$d/$s.pbm" "$(at images/djvu-bilevel)/$s.djvu"
    add images/djvu-bilevel "$dir/images/djvu-bilevel/$s.djvu"
  done
  for i in 1 2 3; do
    run convert -delay 10 "$d/photo$i.png" "$d/art$i.png" "$d/noise$i.png" "$(at images/gif-animated)/a$i.gif"
    add images/gif-animated "$dir/images/gif-animated/a$i.gif"
  done
}

make_sound() {
  local d i s len
  d=$(at sound.src)
  for i in 1 2 3 4 5; do
    len=$((i * i))
    run sox -n -r 44100 -c 2 -b 16 "$d/tone$i.wav" synth "$len" sine $((200 * i)) sine $((330 * i)) tremolo 3 40 vol 0.5
    run sox -n -r 22050 -c 1 -b 16 "$d/noise$i.wav" synth "$len" pinknoise vol 0.3
    text $((150 * i * i)) "$i" | run espeak-ng -w "$d/speech$i.wav"
  done
  for src in "$d"/*.wav; do
    s=$(basename "$src" .wav)
    for f in wav aiff au flac; do
      run sox "$src" "$(at "sound/$f")/$s.$f"
      add "sound/$f" "$dir/sound/$f/$s.$f"
    done
    run lame --quiet --tt "$s" --ta quelm --add-id3v2 "$src" "$(at sound/mp3-id3)/$s.mp3"
    add sound/mp3-id3 "$dir/sound/mp3-id3/$s.mp3"
    run lame --quiet -t "$src" "$(at sound/mp3)/$s.mp3"
    add sound/mp3 "$dir/sound/mp3/$s.mp3"
    run oggenc -Q "$src" -o "$(at sound/ogg-vorbis)/$s.ogg"
    add sound/ogg-vorbis "$dir/sound/ogg-vorbis/$s.ogg"
    run opusenc --quiet "$src" "$(at sound/opus)/$s.opus"
    add sound/opus "$dir/sound/opus/$s.opus"
    run wavpack -q "$src" -o "$(at sound/wavpack)/$s.wv"
    add sound/wavpack "$dir/sound/wavpack/$s.wv"
    run wavpack -q -b3 -c "$src" -o "$(at sound/wavpack-hybrid)/$s.wv"
    add sound/wavpack-hybrid "$dir/sound/wavpack-hybrid/$s.wv"
    for f in aac:adts:aac m4a:ipod:m4a ac3:ac3:ac3 mp2:mp2:mp2 mka:matroska:mka wma:asf:wma caf:caf:caf; do
      IFS=: read -r name muxer ext <<<"$f"
      local codec=()
      case $name in wma) codec=(-c:a wmav2) ;; caf) codec=(-c:a alac) ;; mka) codec=(-c:a libvorbis) ;; esac
      run ffmpeg -nostdin -loglevel error -y -i "$src" "${codec[@]}" -f "$muxer" "$(at "sound/$name")/$s.$ext"
      add "sound/$name" "$dir/sound/$name/$s.$ext"
    done
  done
}

make_video() {
  local i src size s
  for i in 1 2 3 4 5; do
    size=$((64 * i + 64))x$((48 * i + 48))
    for src in testsrc2 mandelbrot life; do
      s=$src$i
      local input=(-f lavfi -i "$src=size=$size:rate=15" -t $((i + 1)))
      local sound=(-f lavfi -i "sine=frequency=$((300 * i)):duration=$((i + 1))")
      for f in "mp4:mp4:mp4:-c:v libx264" "mkv:matroska:mkv:-c:v libx264" "webm-vp8:webm:webm:-c:v libvpx" \
               "webm-vp9:webm:webm:-c:v libvpx-vp9 -deadline realtime" "avi:avi:avi:-c:v mpeg4" \
               "mov:mov:mov:-c:v libx264" "flv:flv:flv:-c:v flv1" "3gp:3gp:3gp:-c:v h263 -s 176x144 -ar 8000 -ac 1 -c:a aac" \
               "mpeg-ts:mpegts:ts:-c:v mpeg2video" "mpeg-ps:vob:mpg:-c:v mpeg2video" "ogv:ogg:ogv:-c:v libtheora" \
               "wmv:asf:wmv:-c:v wmv2 -c:a wmav2" "nut:nut:nut:-c:v mpeg4"; do
        IFS=: read -r name muxer ext opts <<<"$f"
        # shellcheck disable=SC2086
        run ffmpeg -nostdin -loglevel error -y "${input[@]}" "${sound[@]}" $opts -shortest -f "$muxer" \
          "$(at "video/$name")/$s.$ext"
        add "video/$name" "$dir/video/$name/$s.$ext"
      done
      for f in "ivf-vp8:ivf:ivf:-c:v libvpx" "ivf-vp9:ivf:ivf:-c:v libvpx-vp9 -deadline realtime" \
               "h264-ffmpeg:h264:h264:-c:v libx264" "h265-ffmpeg:hevc:h265:-c:v libx265 -x265-params log-level=none" \
               "mpeg2-video:mpeg2video:m2v:-c:v mpeg2video" "mjpeg:mjpeg:mjpeg:-c:v mjpeg" \
               "av1-ivf:ivf:ivf:-c:v libaom-av1 -cpu-used 8"; do
        IFS=: read -r name muxer ext opts <<<"$f"
        # shellcheck disable=SC2086
        run ffmpeg -nostdin -loglevel error -y "${input[@]}" $opts -an -f "$muxer" "$(at "video/$name")/$s.$ext"
        add "video/$name" "$dir/video/$name/$s.$ext"
      done
      run ffmpeg -nostdin -loglevel error -y "${input[@]}" -pix_fmt yuv420p -f yuv4mpegpipe "$(at video.src)/$s.y4m"
      run x264 --quiet -o "$(at video/h264-x264)/$s.264" "$dir/video.src/$s.y4m"
      add video/h264-x264 "$dir/video/h264-x264/$s.264"
      run x265 --log-level none --input "$dir/video.src/$s.y4m" -o "$(at video/h265-x265)/$s.265"
      add video/h265-x265 "$dir/video/h265-x265/$s.265"
    done
  done
}

make_documents() {
  local i d s
  d=$(at documents.src)
  for i in 1 2 3 4 5 6; do
    {
      echo "# Report $i"
      echo
      text $((3000 * i * i)) "$i" | sed 's/^=\+ \(.*\) =\+$/## \1/'
    } >"$d/report$i.md"
    for f in docx odt epub rtf html pptx; do
      run pandoc -s "$d/report$i.md" -o "$(at "documents/$f")/report$i.$f"
      add "documents/$f" "$dir/documents/$f/report$i.$f"
    done
    text $((3000 * i * i)) "$i" | groff -Tps -ms >"$(at documents/ps)/report$i.ps" 2>>"$log"
    add documents/ps "$dir/documents/ps/report$i.ps"
    run ps2pdf "$dir/documents/ps/report$i.ps" "$(at documents/pdf)/report$i.pdf"
    add documents/pdf "$dir/documents/pdf/report$i.pdf"
    run convert "$dir/images.src/photo$i.png" "$(at documents/pdf-image)/photo$i.pdf"
    add documents/pdf-image "$dir/documents/pdf-image/photo$i.pdf"
    run qpdf --object-streams=generate "$dir/documents/pdf/report$i.pdf" "$(at documents/pdf-object-streams)/report$i.pdf"
    add documents/pdf-object-streams "$dir/documents/pdf-object-streams/report$i.pdf"
    {
      echo "name,amount,date,note"
      for ((k = 0; k < 200 * i * i; k++)); do echo "item $k,$((k * 37 % 1000)).$((k % 100)),2026-$((k % 12 + 1))-$((k % 28 + 1)),note $((k * 7919 % 10007))"; done
    } >"$d/sheet$i.csv"
  done
  local lo=(soffice --headless --norestore "-env:UserInstallation=file://$dir/lo-profile")
  run "${lo[@]}" --convert-to doc --outdir "$(at documents/doc)" "$dir"/documents/odt/*.odt
  run "${lo[@]}" --convert-to xls --outdir "$(at documents/xls)" "$d"/sheet*.csv
  run "${lo[@]}" --convert-to xlsx --outdir "$(at documents/xlsx)" "$d"/sheet*.csv
  run "${lo[@]}" --convert-to ods --outdir "$(at documents/ods)" "$d"/sheet*.csv
  run "${lo[@]}" --convert-to ppt --outdir "$(at documents/ppt)" "$dir"/documents/pptx/*.pptx
  run "${lo[@]}" --convert-to odp --outdir "$(at documents/odp)" "$dir"/documents/pptx/*.pptx
  for f in doc xls xlsx ods ppt odp; do
    for file in "$dir/documents/$f"/*; do add "documents/$f" "$file"; done
  done
}

make_archives() {
  local i d s size src
  d=$(at archives.src)
  for i in 1 2 3 4 5 6; do
    size=$((4000 * i * i * i))
    text "$size" "$i" >"$d/text$i.txt"
    tree "$d/tree$i" $((size * 2))
  done
  for i in 1 2 3 4 5 6; do
    src=$d/text$i.txt
    for f in gz:"gzip -9c" bz2:"bzip2 -c" xz:"xz -c" lzma:"xz --format=lzma -c" lz:"lzip -c" lzo:"lzop -c" \
             lz4:"lz4 -c" lz4-legacy:"lz4 -l -c" zst:"zstd -q -c" zst-19:"zstd -q -19 -c" Z:"compress -c" \
             zlib:"pigz -z -c" gz-pigz:"pigz -c"; do
      local name=${f%%:*} cmd=${f#*:}
      # shellcheck disable=SC2086
      $cmd <"$src" >"$(at "archives/$name")/text$i.$name" 2>>"$log"
      add "archives/$name" "$dir/archives/$name/text$i.$name"
    done
    lzmp -c "$src" >"$(at archives/lzma-sdk)/text$i.lzma" 2>>"$log"
    add archives/lzma-sdk "$dir/archives/lzma-sdk/text$i.lzma"
    (cd "$d" && run tar -cf "$(at archives/tar)/tree$i.tar" "tree$i")
    add archives/tar "$dir/archives/tar/tree$i.tar"
    (cd "$d" && run tar -czf "$(at archives/tar-gz)/tree$i.tgz" "tree$i")
    add archives/tar-gz "$dir/archives/tar-gz/tree$i.tgz"
    (cd "$d" && run tar -cJf "$(at archives/tar-xz)/tree$i.txz" "tree$i")
    add archives/tar-xz "$dir/archives/tar-xz/tree$i.txz"
    (cd "$d" && run zip -qr "$(at archives/zip)/tree$i.zip" "tree$i")
    add archives/zip "$dir/archives/zip/tree$i.zip"
    (cd "$d" && run zip -qr -e -P "$RIGHT" "$(at archives/zip-encrypted)/tree$i.zip" "tree$i")
    add archives/zip-encrypted "$dir/archives/zip-encrypted/tree$i.zip"
    (cd "$d" && run 7zz a -bd -bso0 "$(at archives/7z)/tree$i.7z" "tree$i")
    add archives/7z "$dir/archives/7z/tree$i.7z"
    (cd "$d" && run 7zz a -bd -bso0 "-p$RIGHT" -mhe=on "$(at archives/7z-encrypted)/tree$i.7z" "tree$i")
    add archives/7z-encrypted "$dir/archives/7z-encrypted/tree$i.7z"
    (cd "$d" && find "tree$i" | run cpio -o -H newc -F "$(at archives/cpio)/tree$i.cpio")
    add archives/cpio "$dir/archives/cpio/tree$i.cpio"
    (cd "$d/tree$i" && run ar rc "$(at archives/ar)/tree$i.a" ./*)
    add archives/ar "$dir/archives/ar/tree$i.a"
    run gcab -cz "$(at archives/cab)/tree$i.cab" "$d/tree$i"/*
    add archives/cab "$dir/archives/cab/tree$i.cab"
    (cd "$d" && run arj a -y -r "$(at archives/arj)/tree$i.arj" "tree$i")
    add archives/arj "$dir/archives/arj/tree$i.arj"
    (cd "$d" && run zpaq a "$(at archives/zpaq)/tree$i.zpaq" "tree$i")
    add archives/zpaq "$dir/archives/zpaq/tree$i.zpaq"
    run mksquashfs "$d/tree$i" "$(at archives/squashfs)/tree$i.sqfs" -quiet -no-progress -noappend
    add archives/squashfs "$dir/archives/squashfs/tree$i.sqfs"
    run genisoimage -quiet -R -o "$(at archives/iso)/tree$i.iso" "$d/tree$i"
    add archives/iso "$dir/archives/iso/tree$i.iso"
    run wimcapture "$d/tree$i" "$(at archives/wim)/tree$i.wim" --compress=lzx
    add archives/wim "$dir/archives/wim/tree$i.wim"
    run lrzip -q -f -o "$(at archives/lrzip)/text$i.lrz" "$src"
    add archives/lrzip "$dir/archives/lrzip/text$i.lrz"
    (cd "$d" && run bsdtar -cf "$(at archives/xar)/tree$i.xar" --format xar "tree$i")
    add archives/xar "$dir/archives/xar/tree$i.xar"
    (cd "$d" && run bsdtar -cf "$(at archives/7z-bsdtar)/tree$i.7z" --format 7zip "tree$i")
    add archives/7z-bsdtar "$dir/archives/7z-bsdtar/tree$i.7z"
    (cd "$d" && run bsdtar -cf "$(at archives/shar)/tree$i.shar" --format shar "tree$i")
    add archives/shar "$dir/archives/shar/tree$i.shar"
    mkdir -p "$d/deb$i/DEBIAN" "$d/deb$i/usr/share/doc/demo$i"
    printf 'Package: demo%s\nVersion: 1.%s\nArchitecture: all\nMaintainer: A <a@example.org>\nDescription: demo\n' \
      "$i" "$i" >"$d/deb$i/DEBIAN/control"
    cp "$d/tree$i"/* "$d/deb$i/usr/share/doc/demo$i/"
    run dpkg-deb -b --root-owner-group "$d/deb$i" "$(at archives/deb)/demo$i.deb"
    add archives/deb "$dir/archives/deb/demo$i.deb"
  done
}

make_secrets() {
  local i d s src gh=$dir/gnupg
  d=$(at secrets.src)
  rm -rf "$gh" && mkdir -m 700 "$gh"
  local gpg=(gpg --homedir "$gh" --batch --yes --quiet --trust-model always)
  "${gpg[@]}" --passphrase '' --quick-gen-key 'Alice <alice@example.org>' rsa3072 sign never >>"$log" 2>&1
  local alice
  alice=$("${gpg[@]}" --list-keys --with-colons alice@example.org | awk -F: '/^fpr/ { print $10; exit }')
  "${gpg[@]}" --passphrase '' --quick-add-key "$alice" rsa3072 encr never >>"$log" 2>&1
  "${gpg[@]}" --passphrase '' --quick-gen-key 'Bob <bob@example.org>' ed25519 sign never >>"$log" 2>&1
  local bob
  bob=$("${gpg[@]}" --list-keys --with-colons bob@example.org | awk -F: '/^fpr/ { print $10; exit }')
  "${gpg[@]}" --passphrase '' --quick-add-key "$bob" cv25519 encr never >>"$log" 2>&1
  for i in 1 2 3 4 5 6; do
    src=$d/secret$i
    text $((500 * i * i * i)) "$i" >"$src"
    gzip -c "$src" >"$src.gz"
    local out
    out=$(at secrets/gpg-c)/s$i.gpg; run "${gpg[@]}" --passphrase "$RIGHT" -c -o "$out" "$src"; add secrets/gpg-c "$out"
    out=$(at secrets/gpg-c-gz)/s$i.gz.gpg; run "${gpg[@]}" --passphrase "$RIGHT" -c -o "$out" "$src.gz"; add secrets/gpg-c-gz "$out"
    out=$(at secrets/gpg-c-aes128-zlib)/s$i.gpg
    run "${gpg[@]}" --passphrase "$RIGHT" -c --cipher-algo AES128 --compress-algo zlib --s2k-mode 1 -o "$out" "$src"
    add secrets/gpg-c-aes128-zlib "$out"
    out=$(at secrets/gpg-e-rsa)/s$i.gpg; run "${gpg[@]}" -e -r alice@example.org -o "$out" "$src"; add secrets/gpg-e-rsa "$out"
    out=$(at secrets/gpg-e-cv25519)/s$i.gpg; run "${gpg[@]}" -e -r bob@example.org -o "$out" "$src"; add secrets/gpg-e-cv25519 "$out"
    out=$(at secrets/gpg-e-two)/s$i.gpg
    run "${gpg[@]}" -e -r bob@example.org -r alice@example.org -o "$out" "$src"; add secrets/gpg-e-two "$out"
    out=$(at secrets/gpg-signed)/s$i.gpg; run "${gpg[@]}" -s -u alice@example.org -o "$out" "$src.gz"; add secrets/gpg-signed "$out"
    out=$(at secrets/gpg-signed-bzip2)/s$i.gpg
    run "${gpg[@]}" -s --compress-algo bzip2 -u bob@example.org -o "$out" "$src"; add secrets/gpg-signed-bzip2 "$out"
    out=$(at secrets/gpg-signed-uncompressed)/s$i.gpg
    run "${gpg[@]}" -s -z 0 -u bob@example.org -o "$out" "$src.gz"; add secrets/gpg-signed-uncompressed "$out"
    out=$(at secrets/gpg-signed-encrypted)/s$i.gpg
    run "${gpg[@]}" -s -e -u alice@example.org -r bob@example.org -o "$out" "$src"; add secrets/gpg-signed-encrypted "$out"
    out=$(at secrets/gpg-detached-rsa)/s$i.sig; run "${gpg[@]}" --detach-sign -u alice@example.org -o "$out" "$src"
    add secrets/gpg-detached-rsa "$out"
    out=$(at secrets/gpg-store)/s$i.gpg; run "${gpg[@]}" --store -o "$out" "$src.gz"; add secrets/gpg-store "$out"
    mkdir -p "$dir/rnp"
    out=$(at secrets/rnp-c)/s$i.gpg; run rnp --homedir "$dir/rnp" -c --password "$RIGHT" "$src.gz" --output "$out"
    add secrets/rnp-c "$out"
  done
  local out
  out=$(at secrets/gpg-public-key)/alice.gpg; "${gpg[@]}" --export alice@example.org >"$out"; add secrets/gpg-public-key "$out"
  out=$dir/secrets/gpg-public-key/bob.gpg; "${gpg[@]}" --export bob@example.org >"$out"; add secrets/gpg-public-key "$out"
  out=$dir/secrets/gpg-public-key/both.gpg; "${gpg[@]}" --export >"$out"; add secrets/gpg-public-key "$out"
  out=$(at secrets/gpg-secret-key)/alice.gpg
  "${gpg[@]}" --pinentry-mode loopback --passphrase '' --export-secret-keys alice@example.org >"$out"; add secrets/gpg-secret-key "$out"
  out=$dir/secrets/gpg-secret-key/bob.gpg
  "${gpg[@]}" --pinentry-mode loopback --passphrase '' --export-secret-keys bob@example.org >"$out"; add secrets/gpg-secret-key "$out"
  out=$dir/secrets/gpg-secret-key/both.gpg
  "${gpg[@]}" --pinentry-mode loopback --passphrase '' --export-secret-keys >"$out"; add secrets/gpg-secret-key "$out"
  # pass: one entry a file, encrypted to a key (rsa and cv25519 stores).
  for who in alice bob; do
    local store=$dir/secrets/pass-$who
    rm -rf "$store"
    PASSWORD_STORE_DIR=$store GNUPGHOME=$gh run pass init "$who@example.org"
    for i in $(seq 1 12); do
      { openssl rand -base64 $((12 + i)); echo "login: $who$i@example.org"; echo "url: https://site$i.example.org/"; } |
        PASSWORD_STORE_DIR=$store GNUPGHOME=$gh PASSWORD_STORE_GPG_OPTS="--trust-model always" run pass insert -m "site$i"
      add "secrets/pass-$who" "$store/site$i.gpg"
    done
  done
  # sequoia: the new packet header form.
  run sq key generate --userid 'Carol <carol@example.org>' --export "$d/carol.asc"
  run sq dearmor -o "$(at secrets/sq-secret-key)/carol.pgp" "$d/carol.asc"
  add secrets/sq-secret-key "$dir/secrets/sq-secret-key/carol.pgp"
  sq key extract-cert "$d/carol.asc" 2>>"$log" | sq dearmor >"$(at secrets/sq-public-key)/carol.pgp" 2>>"$log"
  add secrets/sq-public-key "$dir/secrets/sq-public-key/carol.pgp"
  for i in 1 2 3 4 5 6; do
    src=$d/secret$i
    sq encrypt --binary --recipient-cert "$dir/secrets/sq-public-key/carol.pgp" "$src" \
      >"$(at secrets/sq-encrypted)/s$i.pgp" 2>>"$log"
    add secrets/sq-encrypted "$dir/secrets/sq-encrypted/s$i.pgp"
    sq sign --binary --signer-key "$dir/secrets/sq-secret-key/carol.pgp" "$src.gz" >"$(at secrets/sq-signed)/s$i.pgp" 2>>"$log"
    add secrets/sq-signed "$dir/secrets/sq-signed/s$i.pgp"
  done
  # KeePass 2 vaults (KDBX 4) of 20 to 3000 entries.
  for n in 20 100 200 400 800 1500 3000; do
    python3 - "$n" >"$d/vault$n.xml" <<'EOF'
import random, sys
n = int(sys.argv[1])
r = random.Random(n)
alphabet = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789!#%"
print('<?xml version="1.0" encoding="UTF-8"?><KeePassFile><Meta><Generator>bench</Generator></Meta><Root><Group><Name>Root</Name>')
for i in range(n):
    pw = "".join(r.choice(alphabet) for _ in range(20))
    print(f"<Entry><String><Key>Title</Key><Value>site {i}</Value></String>"
          f"<String><Key>UserName</Key><Value>user{i}@example.org</Value></String>"
          f"<String><Key>Password</Key><Value>{pw}</Value></String>"
          f"<String><Key>URL</Key><Value>https://site{i}.example.org/login</Value></String></Entry>")
print("</Group></Root></KeePassFile>")
EOF
    rm -f "$(at secrets/kdbx)/vault$n.kdbx"
    printf '%s\n%s\n' "$RIGHT" "$RIGHT" | run keepassxc-cli import -q -p "$d/vault$n.xml" "$dir/secrets/kdbx/vault$n.kdbx"
    add secrets/kdbx "$dir/secrets/kdbx/vault$n.kdbx"
  done
  # openssl: salted encryption, keys and certificates in DER, PKCS#12, CMS.
  for i in 1 2 3 4 5 6; do
    src=$d/secret$i
    run openssl enc -aes-256-cbc -pbkdf2 -salt -pass "pass:$RIGHT" -in "$src" -out "$(at secrets/openssl-enc)/s$i.enc"
    add secrets/openssl-enc "$dir/secrets/openssl-enc/s$i.enc"
    [ -f "$d/age.key" ] || run age-keygen -o "$d/age.key"
    run age -r "$(age-keygen -y "$d/age.key")" -o "$(at secrets/age)/s$i.age" "$src"
    add secrets/age "$dir/secrets/age/s$i.age"
  done
  for i in 1 2 3 4; do
    local bits=$((1024 * (i + 1)))
    run openssl genpkey -algorithm RSA -pkeyopt "rsa_keygen_bits:$bits" -out "$d/rsa$i.pem"
    run openssl pkey -in "$d/rsa$i.pem" -outform DER -out "$(at secrets/der-pkcs8)/rsa$i.der"
    add secrets/der-pkcs8 "$dir/secrets/der-pkcs8/rsa$i.der"
    run openssl rsa -in "$d/rsa$i.pem" -traditional -outform DER -out "$(at secrets/der-rsa)/rsa$i.der"
    add secrets/der-rsa "$dir/secrets/der-rsa/rsa$i.der"
    run openssl pkcs8 -topk8 -in "$d/rsa$i.pem" -outform DER -passout "pass:$RIGHT" -out "$(at secrets/der-pkcs8-encrypted)/rsa$i.der"
    add secrets/der-pkcs8-encrypted "$dir/secrets/der-pkcs8-encrypted/rsa$i.der"
    run openssl req -x509 -new -key "$d/rsa$i.pem" -subj "/CN=host$i.example.org/O=Example" -days 365 -out "$d/cert$i.pem"
    run openssl x509 -in "$d/cert$i.pem" -outform DER -out "$(at secrets/der-certificate)/cert$i.der"
    add secrets/der-certificate "$dir/secrets/der-certificate/cert$i.der"
    run openssl req -new -key "$d/rsa$i.pem" -subj "/CN=host$i.example.org" -outform DER -out "$(at secrets/der-csr)/csr$i.der"
    add secrets/der-csr "$dir/secrets/der-csr/csr$i.der"
    run openssl pkcs12 -export -inkey "$d/rsa$i.pem" -in "$d/cert$i.pem" -passout "pass:$RIGHT" -out "$(at secrets/pkcs12)/id$i.p12"
    add secrets/pkcs12 "$dir/secrets/pkcs12/id$i.p12"
    run openssl cms -sign -binary -in "$d/secret$i.gz" -signer "$d/cert$i.pem" -inkey "$d/rsa$i.pem" -outform DER \
      -out "$(at secrets/der-cms)/s$i.p7s"
    add secrets/der-cms "$dir/secrets/der-cms/s$i.p7s"
    run openssl cms -encrypt -binary -in "$d/secret$i" -recip "$d/cert$i.pem" -outform DER -out "$(at secrets/der-cms-encrypted)/s$i.p7m"
    add secrets/der-cms-encrypted "$dir/secrets/der-cms-encrypted/s$i.p7m"
  done
  for curve in P-384 P-521; do
    run openssl genpkey -algorithm EC -pkeyopt "ec_paramgen_curve:$curve" -out "$d/ec$curve.pem"
    run openssl ec -in "$d/ec$curve.pem" -outform DER -out "$(at secrets/der-ec)/ec$curve.der"
    add secrets/der-ec "$dir/secrets/der-ec/ec$curve.der"
  done
  for i in 1 2 3; do
    run ssh-keygen -q -t rsa -b $((1024 * (i + 1))) -N '' -f "$(at secrets/ssh-key)/id$i" -C "key$i"
    add secrets/ssh-key "$dir/secrets/ssh-key/id$i"
  done
}

make_programs() {
  local d i s
  d=$(at programs.src)
  for i in 1 2 3 4; do
    {
      echo '#include <stdio.h>'
      for ((k = 0; k < 40 * i * i; k++)); do
        echo "int f$k(int x) { return x * $((k * 7 + 3)) + (x >> $((k % 7 + 1))); }"
      done
      echo 'int main(void) { int s = 0;'
      for ((k = 0; k < 40 * i * i; k++)); do echo "  s += f$k(s + $k);"; done
      echo '  printf("%d\n", s); return 0; }'
    } >"$d/prog$i.c"
    run gcc -O2 -o "$(at programs/elf)/prog$i" "$d/prog$i.c"
    add programs/elf "$dir/programs/elf/prog$i"
    run gcc -O2 -c -o "$(at programs/elf-object)/prog$i.o" "$d/prog$i.c"
    add programs/elf-object "$dir/programs/elf-object/prog$i.o"
    run gcc -O2 -shared -fPIC -o "$(at programs/elf-shared)/libprog$i.so" "$d/prog$i.c"
    add programs/elf-shared "$dir/programs/elf-shared/libprog$i.so"
    run x86_64-w64-mingw32-gcc -O2 -o "$(at programs/pe)/prog$i.exe" "$d/prog$i.c"
    add programs/pe "$dir/programs/pe/prog$i.exe"
    {
      echo "class Prog$i {"
      for ((k = 0; k < 20 * i * i; k++)); do echo "  static int f$k(int x) { return x * $((k * 7 + 3)) + (x >> $((k % 7 + 1))); }"; done
      echo "  public static void main(String[] a) { int s = 0;"
      for ((k = 0; k < 20 * i * i; k++)); do echo "    s += f$k(s + $k);"; done
      echo "    System.out.println(s); } }"
    } >"$d/Prog$i.java"
    run javac -d "$(at programs/java-class)" "$d/Prog$i.java"
    add programs/java-class "$dir/programs/java-class/Prog$i.class"
    run jar cf "$(at programs/jar)/prog$i.jar" -C "$dir/programs/java-class" "Prog$i.class"
    add programs/jar "$dir/programs/jar/prog$i.jar"
    {
      for ((k = 0; k < 60 * i * i; k++)); do echo "def f$k(x):"; echo "    return x * $((k * 7 + 3)) + (x >> $((k % 7 + 1)))"; done
    } >"$d/prog$i.py"
    run python3 -c "import py_compile, sys; py_compile.compile(sys.argv[1], cfile=sys.argv[2], doraise=True)" \
      "$d/prog$i.py" "$(at programs/pyc)/prog$i.pyc"
    add programs/pyc "$dir/programs/pyc/prog$i.pyc"
    {
      echo 'msgid ""'; echo 'msgstr "Content-Type: text/plain; charset=UTF-8\n"'
      for ((k = 0; k < 100 * i * i; k++)); do echo "msgid \"message $k\""; echo "msgstr \"Nachricht $k\""; done
    } >"$d/prog$i.po"
    run msgfmt -o "$(at programs/mo)/prog$i.mo" "$d/prog$i.po"
    add programs/mo "$dir/programs/mo/prog$i.mo"
  done
  # git: a repository of the programs' sources, its pack, index and bundle.
  local repo=$d/repo
  rm -rf "$repo" && mkdir -p "$repo"
  (
    cd "$repo" && git init -q && for i in 1 2 3 4; do
      cp "$d/prog$i.c" "$d/prog$i.py" . && text $((20000 * i)) "$i" >"notes$i.txt"
      git add . && git -c user.name=A -c user.email=a@example.org commit -qm "step $i"
      git gc -q
      cp .git/objects/pack/*.pack "$(at programs/git-pack)/pack$i.pack"
      cp .git/objects/pack/*.idx "$(at programs/git-idx)/pack$i.idx"
      git bundle create -q "$(at programs/git-bundle)/repo$i.bundle" HEAD
    done
  ) >>"$log" 2>&1
  for f in "$dir"/programs/git-pack/* "$dir"/programs/git-idx/* "$dir"/programs/git-bundle/*; do
    add "programs/$(basename "$(dirname "$f")")" "$f"
  done
  # SQLite databases.
  for i in 1 2 3 4; do
    rm -f "$(at programs/sqlite)/db$i.sqlite"
    run sqlite3 "$dir/programs/sqlite/db$i.sqlite" "create table t(id integer primary key, name text, blob blob);
      with recursive n(k) as (select 1 union all select k + 1 from n where k < $((300 * i * i)))
      insert into t(name, blob) select 'row ' || k, randomblob(k % 50) from n;"
    add programs/sqlite "$dir/programs/sqlite/db$i.sqlite"
  done
  infocmp xterm-256color >"$d/xterm.ti" 2>>"$log" && run tic -o "$d/terminfo" "$d/xterm.ti"
  for f in $(find "$d/terminfo" -type f 2>/dev/null | head -4); do
    cp "$f" "$(at programs/terminfo)/"; add programs/terminfo "$dir/programs/terminfo/$(basename "$f")"
  done
}

make_fonts() {
  local f s
  for f in DejaVuSans DejaVuSerif-Bold DejaVuSansMono DejaVuSans-ExtraLight; do
    local src=/usr/share/fonts/truetype/dejavu/$f.ttf
    [ -f "$src" ] || continue
    for ext in ttf otf woff pfa pfb; do
      run fontforge -quiet -lang=ff -c 'Open($1); Select(0u0020, 0u024F); SelectInvert(); Clear(); Generate($2)' \
        "$src" "$(at "fonts/$ext")/$f.$ext"
      add "fonts/$ext" "$dir/fonts/$ext/$f.$ext"
    done
    cp "$dir/fonts/ttf/$f.ttf" "$(at fonts/woff2)/" && run woff2_compress "$dir/fonts/woff2/$f.ttf"
    rm -f "$dir/fonts/woff2/$f.ttf"
    add fonts/woff2 "$dir/fonts/woff2/$f.woff2"
  done
}

make_text() {
  local i d
  for i in 1 2 3 4 5; do
    local size=$((1000 * i * i * i))
    text "$size" "$i" >"$(at text/plain)/t$i.txt"; add text/plain "$dir/text/plain/t$i.txt"
    text "$size" "$i" | iconv -f UTF-8 -t UTF-16 >"$(at text/utf-16)/t$i.txt"; add text/utf-16 "$dir/text/utf-16/t$i.txt"
    head -c "$size" /usr/bin/ls | base64 >"$(at text/base64)/t$i.b64"; add text/base64 "$dir/text/base64/t$i.b64"
    head -c "$size" /usr/bin/ls | xxd -p >"$(at text/hex)/t$i.hex"; add text/hex "$dir/text/hex/t$i.hex"
    python3 -c "import json, sys; print(json.dumps([{'id': k, 'name': 'item %d' % k, 'tags': ['a', 'b'][: k % 3]} for k in range(int(sys.argv[1]))], indent=1))" \
      $((20 * i * i * i)) >"$(at text/json)/t$i.json"; add text/json "$dir/text/json/t$i.json"
    cp "$dir/documents.src/sheet$i.csv" "$(at text/csv)/t$i.csv" 2>/dev/null && add text/csv "$dir/text/csv/t$i.csv"
    text "$size" "$i" | gzip -c | base64 >"$(at text/base64-gzip)/t$i.b64"; add text/base64-gzip "$dir/text/base64-gzip/t$i.b64"
    head -c $((size * 3)) /usr/include/stdio.h /usr/include/stdlib.h /usr/include/string.h /usr/include/unistd.h \
      >"$(at text/c-source)/t$i.h"; add text/c-source "$dir/text/c-source/t$i.h"
    "${gpg_text[@]}" --armor -c --passphrase "$RIGHT" -o "$(at text/gpg-armored)/t$i.asc" "$dir/text/plain/t$i.txt" 2>>"$log"
    add text/gpg-armored "$dir/text/gpg-armored/t$i.asc"
  done
}

# Formats whose every byte is as even as random ones: nothing in them can
# tell them from a wrong pass phrase's output.
make_uniform() {
  local i d src
  d=$dir/archives.src
  for i in 1 2 3 4 5 6; do
    src=$d/text$i.txt
    ccrypt -e -K "$RIGHT" <"$src" >"$(at uniform/ccrypt)/t$i.cpt" 2>>"$log"
    add uniform/ccrypt "$dir/uniform/ccrypt/t$i.cpt"
    rm -f "$(at uniform/sqlcipher)/db$i.db"
    run sqlcipher "$dir/uniform/sqlcipher/db$i.db" "pragma key = '$RIGHT'; create table t(id integer primary key, name text);
      with recursive n(k) as (select 1 union all select k + 1 from n where k < $((300 * i * i)))
      insert into t(name) select 'row ' || k from n;"
    add uniform/sqlcipher "$dir/uniform/sqlcipher/db$i.db"
    run openssl enc -aes-256-ctr -nosalt -pbkdf2 -pass "pass:$RIGHT" -in "$src" -out "$(at uniform/openssl-nosalt)/t$i.enc"
    add uniform/openssl-nosalt "$dir/uniform/openssl-nosalt/t$i.enc"
    cp "$src" "$d/raw$i" && run zopfli --deflate "$d/raw$i" && mv "$d/raw$i.deflate" "$(at uniform/deflate)/t$i.deflate"
    add uniform/deflate "$dir/uniform/deflate/t$i.deflate"
    run brotli -f -o "$(at uniform/brotli)/t$i.br" "$src"
    add uniform/brotli "$dir/uniform/brotli/t$i.br"
    if [ -f "$dir/archives/7z/tree$i.7z" ] && [ "$(stat -c %s "$dir/archives/7z/tree$i.7z")" -gt 20000 ]; then
      split -b 10000 -d -a 3 "$dir/archives/7z/tree$i.7z" "$(at uniform/split-parts)/tree$i.7z."
      for part in "$dir/uniform/split-parts/tree$i.7z."*; do
        [ "${part##*.}" = 000 ] || add uniform/split-parts "$part"
      done
    fi
  done
}

if [ "${KEEP:-0}" != 1 ]; then
  rm -rf "$dir" && mkdir -p "$dir"
  : >"$list" && : >"$log"
  gpg_text=(gpg --homedir "$dir/gnupg-text" --batch --yes --quiet)
  mkdir -m 700 "$dir/gnupg-text"
  for maker in images sound video documents archives secrets programs fonts text uniform; do
    echo "making $maker" >&2
    "make_$maker"
  done
  # gpg left an agent for each of its folders.
  gpgconf --homedir "$dir/gnupg" --kill all 2>/dev/null
  gpgconf --homedir "$dir/gnupg-text" --kill all 2>/dev/null
fi
[ -s "$list" ] || { echo "no files in $list" >&2; exit 2; }

formats=$(cut -f1 "$list" | sort -u | wc -l)
files=$(wc -l <"$list")
echo "$files files of $formats formats in $dir; tools' failures in $log" >&2

# The program itself under the right pass phrase, and one wrong one.
work=$dir/runs
rm -rf "$work" && mkdir -p "$work"
: >"$dir/program.tsv"
while IFS=$'\t' read -r format file; do
  rm -f "$work"/*
  "$quelm" /S /E "$file" "$work/enc" "/P$RIGHT" >"$work/log" 2>&1 || { echo "encryption failed: $file" >&2; exit 1; }
  "$quelm" /S /D "$work/enc" "$work/dec" "/P$RIGHT" >"$work/log.right" 2>&1 || { echo "decryption failed: $file" >&2; exit 1; }
  cmp -s "$file" "$work/dec" || { echo "not byte-exact: $file" >&2; exit 1; }
  "$quelm" /S /D "$work/enc" "$work/wrong" "/P$WRONG" >"$work/log.wrong" 2>&1 || { echo "decryption failed: $file" >&2; exit 1; }
  printf '%s\t%s\t%s\t%s\n' "$format" "$(grep -c 'looks like random bytes' "$work/log.right")" \
    "$(grep -c 'looks like random bytes' "$work/log.wrong")" "$file" >>"$dir/program.tsv"
done <"$list"
rm -rf "$work"

echo
echo "The program: each file encrypted, then decrypted under the right pass phrase (byte-exact) and one wrong one"
awk -F'\t' '{ n++; r += $2; w += $3; if ($1 !~ /^uniform\//) { s++; sr += $2; if ($2) bad = bad "\n  " $4 } else { u++; ur += $2 } }
  END { printf "%d files, every one byte-exact\n", n
        printf "formats with a signature or uneven bytes: %d files, %d warned under the right pass phrase%s\n", s, sr, bad
        printf "uniform by design: %d files, %d warned under the right pass phrase\n", u, ur
        printf "one wrong pass phrase: %d of %d warned\n", w, n }' "$dir/program.tsv"

echo
echo "In memory, $wrong wrong pass phrases a file (quelm_judge_files):"
"$judge" "$wrong" <"$list" >"$dir/judge.txt"
# The table by family, then every format's row.
awk -F' \\| ' '/^\| [a-z0-9-]+\/[^ ]+ \|/ {
    split($1, a, "/"); family = substr(a[1], 3); n[family] += $2; r[family] += $3; t[family] += $4; m[family] += $5
    formats[family]++ }
  /^\| all \|/ { all = $0 }
  END { print "| family | formats | files | warned, right pass phrase | decryptions, wrong pass phrases | not warned |"
        print "|---|---:|---:|---:|---:|---:|"
        for (f in n) printf "| %s | %d | %d | %d | %d | %d |\n", f, formats[f], n[f], r[f], t[f], m[f]
        print all }' "$dir/judge.txt"
echo
cat "$dir/judge.txt"
