"""The shipped message texts still read well once their line breaks are removed, as
GetErrorMessage removes them: no sentence may end directly against the next word."""
import glob
import os
import re
import sys
import unittest

RESOURCES = sys.argv.pop(1)
sys.path.insert(0, RESOURCES)
import owres_gen  # noqa: E402

# A full stop, colon, question or exclamation mark followed at once by a letter.
GLUED = re.compile(r"[.:?!](?=[^\W\d_])")


class ShippedTextsTest(unittest.TestCase):
    def test_sentences_survive_joined_lines(self):
        sources = sorted(glob.glob(os.path.join(RESOURCES, "*", "*.mc")))
        self.assertTrue(sources, "no message sources under " + RESOURCES)
        for path in sources:
            for code, text in owres_gen.parse_messages(path).items():
                joined = text.replace("\r", "").replace("\n", "")
                with self.subTest(source=os.path.basename(path), message=hex(code)):
                    self.assertIsNone(GLUED.search(joined), joined)


if __name__ == "__main__":
    unittest.main()
