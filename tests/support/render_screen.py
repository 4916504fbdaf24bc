#!/usr/bin/env python3
"""Renders what a program wrote to a terminal as the screen shows it.

  render_screen.py COLUMNS ROWS FILE

FILE holds the bytes the terminal received. Prints each row of the screen
as a line, blanks at its end removed, and then the cursor's place as
"cursor ROW COLUMN". pyte is the terminal: autowrap, carriage return,
backspace, cursor movement and erasing as a VT100 does them.
"""
import sys

import pyte


def main():
    columns, rows, path = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    screen = pyte.Screen(columns, rows)
    stream = pyte.ByteStream(screen)
    with open(path, "rb") as f:
        stream.feed(f.read())
    for line in screen.display:
        print(line.rstrip())
    print(f"cursor {screen.cursor.y} {screen.cursor.x}")


if __name__ == "__main__":
    main()
