"""The tool's PNG and JPEG jobs done by the imaging libraries, for
bmpgrid_codec_bench to time beside the tool's own.

    imaging_jobs.py pillow|vips slice SOURCE COLUMNS ROWS FOLDER bmp|png|jpeg
    imaging_jobs.py pillow|vips join FOLDER COLUMNS ROWS OUTPUT
    imaging_jobs.py pillow|vips probe

Slicing opens the picture, crops each of the COLUMNS x ROWS near-equal
cells (the first width % COLUMNS columns one pixel wider, rows likewise)
and saves it as FOLDER/piece_ROW_COLUMN.bmp, .png or .jpg; joining reads
those BMP pieces, pastes them into one picture and saves it as OUTPUT, a
PNG or a JPEG by its ending. Each library keeps its own defaults but for
JPEG quality 90, the tool's. Exits with 3 when the library is missing, so
that the bench can say so rather than fail.
"""

import os
import sys

QUALITY = 90
NOT_INSTALLED = 3
ENDINGS = {"bmp": ".bmp", "png": ".png", "jpeg": ".jpg"}


def parts(total, count):
    """The (start, length) of each of `count` near-equal parts, remainder first."""
    base, extra = divmod(total, count)
    start = 0
    for i in range(count):
        length = base + (1 if i < extra else 0)
        yield start, length
        start += length


def cells(width, height, columns, rows):
    for row, (top, h) in enumerate(parts(height, rows)):
        for column, (left, w) in enumerate(parts(width, columns)):
            yield row, column, left, top, w, h


def piece_name(folder, row, column, ending):
    return os.path.join(folder, "piece_%d_%d%s" % (row, column, ending))


def load_pillow():
    try:
        from PIL import Image
    except ImportError:
        sys.exit(NOT_INSTALLED)
    # Pillow refuses pictures of more than twice its 89 megapixels by
    # default as possible decompression bombs; the bench's own pictures are
    # larger and trusted.
    Image.MAX_IMAGE_PIXELS = None
    return Image


def pillow_slice(source, columns, rows, folder, kind):
    Image = load_pillow()
    picture = Image.open(source)
    picture.load()
    options = {"quality": QUALITY} if kind == "jpeg" else {}
    for row, column, left, top, w, h in cells(picture.width, picture.height, columns, rows):
        cell = picture.crop((left, top, left + w, top + h))
        cell.save(piece_name(folder, row, column, ENDINGS[kind]), **options)


def pillow_join(folder, columns, rows, output):
    Image = load_pillow()
    pieces = {}
    for row in range(rows):
        for column in range(columns):
            pieces[row, column] = Image.open(piece_name(folder, row, column, ".bmp"))
    width = sum(pieces[0, c].width for c in range(columns))
    height = sum(pieces[r, 0].height for r in range(rows))
    picture = Image.new("RGB", (width, height), "white")
    top = 0
    for row in range(rows):
        left = 0
        for column in range(columns):
            piece = pieces[row, column]
            picture.paste(piece, (left, top))
            piece.close()
            left += piece.width
        top += pieces[row, 0].height
    picture.save(output, **({} if output.endswith(".png") else {"quality": QUALITY}))


def load_vips():
    """libvips through its GObject bindings, the ones Debian packages;
    `call` runs one of its operations by name, as its own bindings do."""
    try:
        import gi
        gi.require_version("Vips", "8.0")
        from gi.repository import GObject, Vips
    except (ImportError, ValueError):
        sys.exit(NOT_INSTALLED)
    Vips.init(sys.argv[0])

    def call(name, **arguments):
        operation = Vips.Operation.new(name)
        for key, value in arguments.items():
            GObject.Object.set_property(operation, key.rstrip("_").replace("_", "-"), value)
        built = Vips.cache_operation_build(operation)
        if built is None:
            sys.exit("libvips: " + Vips.error_buffer())
        return built

    def output(operation):
        return GObject.Object.get_property(operation, "out")

    def load(path):
        return output(call(Vips.Foreign.find_load(path), filename=path))

    def save(picture, path):
        # libvips writes BMP through ImageMagick, its only BMP writer.
        if path.endswith(".bmp"):
            call("magicksave", in_=picture, filename=path, format="bmp")
        elif path.endswith(".png"):
            call("pngsave", in_=picture, filename=path)
        else:
            call("jpegsave", in_=picture, filename=path, Q=QUALITY)

    return call, output, load, save


def vips_slice(source, columns, rows, folder, kind):
    call, output, load, save = load_vips()
    picture = load(source)
    for row, column, left, top, w, h in cells(picture.get_width(), picture.get_height(), columns, rows):
        cell = output(call("crop", input=picture, left=left, top=top, width=w, height=h))
        save(cell, piece_name(folder, row, column, ENDINGS[kind]))


def vips_join(folder, columns, rows, output_path):
    call, output, load, save = load_vips()
    pieces = {}
    for row in range(rows):
        for column in range(columns):
            pieces[row, column] = load(piece_name(folder, row, column, ".bmp"))
    width = sum(pieces[0, c].get_width() for c in range(columns))
    height = sum(pieces[r, 0].get_height() for r in range(rows))
    picture = output(call("black", width=width, height=height, bands=3))
    top = 0
    for row in range(rows):
        left = 0
        for column in range(columns):
            piece = pieces[row, column]
            picture = output(call("insert", main=picture, sub=piece, x=left, y=top))
            left += piece.get_width()
        top += pieces[row, 0].get_height()
    save(picture, output_path)


def main(argv):
    library, job = argv[1], argv[2]
    slice_job, join_job = {"pillow": (pillow_slice, pillow_join), "vips": (vips_slice, vips_join)}[library]
    if job == "probe":
        (load_pillow if library == "pillow" else load_vips)()
    elif job == "slice":
        os.makedirs(argv[6], exist_ok=True)
        slice_job(argv[3], int(argv[4]), int(argv[5]), argv[6], argv[7])
    elif job == "join":
        join_job(argv[3], int(argv[4]), int(argv[5]), argv[6])
    else:
        sys.exit("unknown job " + job)


if __name__ == "__main__":
    main(sys.argv)
