"""Command line of the real tool: banner, usage, and every failure message with its precedence."""

import os
import unittest

from rp_e2e import BANNER, USAGE, USAGE_MORE, TempDirTest, run

SD_MISSING = b'Error:\nPlease set source folder.\n[Usage: -sd "source folder"]\n'
SD_INVALID = b'Error:\nSource folder is invalid.\n[Usage: -sd "source folder"]\n'
SF_INVALID = (b'Error:\nSource image file name is invalid.\n'
              b'[Usage: -sf "source image file name"]\n')
BM_INVALID = (b"Error:\nBuild mode is invalid.\n[Usage: -bm 0/1]\n"
              b"0 - Build one image to one PDF file\n1 - Build all images to one PDF file\n")
DF_INVALID = (b"Error:\nDestination PDF file name is invalid.\n"
              b'[Usage: -df "destination PDF file name"]\n')
DF_MISSING = (b"Error:\nPlease set destination PDF file name.\n"
              b'[Usage: -df "set destination PDF file name"]\n')
DD_MISSING = b'Error:\nPlease set destination folder.\n[Usage: -dd "set destination folder"]\n'
DD_INVALID = b'Error:\nDestination folder is invalid.\n[Usage: -dd "set destination folder"]\n'
BS_INVALID = (b"Error:\nBuild status is invalid.\n[Usage: -bs 0/1]\n"
              b"0 - Don't show the building information and status\n"
              b"1 - Show the building information and status\n")
PS_INVALID = (b"Error:\nPDF page size is invalid.\n[Usage: -ps default/auto]\n"
              b"default - Set PDF page size to default page size (A4)\n"
              b"auto - Automatically adjust PDF page size to source image size\n")
OM_INVALID = (b"Error:\nFile overwrite mode is invalid.\n[Usage: -om 0/1]\n"
              b"0 - Skip building destination PDF file if it already exists\n"
              b"1 - Overwrite destination PDF file if it already exists\n")
SL_INVALID = (b"Error:\nPDF security level is invalid.\n[Usage: -sl 0/1/2]\n0 - No PDF Password\n"
              b"1 - Encrypt PDF document with 128-bit RC4\n"
              b"2 - Encrypt PDF document with 128-bit AES\n")
UP_INVALID = b"Error:\nUser password is invalid.\n[Usage: -up userpassword]\n"
OP_INVALID = b"Error:\nOwner password is invalid.\n[Usage: -op ownerpassword]\n"
OP_MISSING = (b"Error:\nPlease set Owner Password.\n"
              b"For the sake of security, User Password must be protected with Owner Password.\n")
PW_EQUAL = (b"Error:\nFor the sake of security, User Password and Owner Password "
            b"must be different.\n")
PERMISSIONS = {
    "-prtp": b"Error:\nPDF file printing permission is invalid.\n[Usage: -prtp 0/1]\n"
             b"0 - Disable PDF file printing\n1 - Enable PDF file printing\n",
    "-coep": b"Error:\nPDF file copying & extracting permission is invalid.\n[Usage: -coep 0/1]\n"
             b"0 - Disable copying and extracting graphics from PDF file\n"
             b"1 - Enable copying and extracting graphics from PDF file\n",
    "-modp": b"Error:\nPDF file modifying permission is invalid.\n[Usage: -modp 0/1]\n"
             b"0 - Disable making any changes to PDF file\n"
             b"1 - Enable making any changes to PDF file\n",
    "-comp": b"Error:\nComments permission is invalid.\n[Usage: -comp 0/1]\n"
             b"0 - Disable adding or changing comments or form fields to PDF file\n"
             b"1 - Enable adding or changing comments or form fields to PDF file\n",
    "-asep": b"Error:\nPDF file assembling permission is invalid.\n[Usage: -asep 0/1]\n"
             b"0 - Disable inserting, deleting, or rotating pages and creating bookmarks\n"
             b"1 - Enable inserting, deleting, or rotating pages and creating bookmarks\n",
    "-filp": b"Error:\nForm field filling permission is invalid.\n[Usage: -filp 0/1]\n"
             b"0 - Disable form field filling\n1 - Enable form field filling\n",
    "-acep": b"Error:\nPDF file accessibility permission is invalid.\n[Usage: -acep 0/1]\n"
             b"0 - Disable extracting graphics for accessibility purposes\n"
             b"1 - Enable extracting graphics for accessibility purposes\n",
    "-hrpp": b"Error:\nPDF file high-resolution printing permission is invalid.\n"
             b"[Usage: -hrpp 0/1]\n0 - Disable high-resolution printing\n"
             b"1 - Enable high-resolution printing\n",
}
INFO = {
    "-dit": b"Error:\nPDF document information 'Title' is invalid.\n"
            b'[Usage: -dit "your PDF document title"]\n',
    "-dia": b"Error:\nPDF document information 'Author' is invalid.\n"
            b'[Usage: -dia "your PDF document author"]\n',
    "-dis": b"Error:\nPDF document information 'Subject' is invalid.\n"
            b'[Usage: -dis "your PDF document subject"]\n',
    "-dik": b"Error:\nPDF document information 'Keywords' is invalid.\n"
            b'[Usage: -dik "your PDF document keywords"]\n',
}
LOGF_INVALID = (b"Error:\nDestination log file name is invalid.\n"
                b'[Usage: -logf "destination log file name"]\n')
LOGM_INVALID = (b"Error:\nCreating mode of destination log file is invalid.\n"
                b"[Usage: -logm overwrite/append]\n"
                b"overwrite - overwrite destination log file if it's already exist\n"
                b"append - append current log infomation to destination log file\n")
PROFILE_INVALID = (b"Error:\nProject file name is invalid.\n"
                   b'[Usage: -profile "your project file name"]\n')


class CommandLine(TempDirTest):
    def test_too_few_arguments_print_banner_and_usage(self):
        for args in ([], ["-sd"], ["anything"]):
            self.assertEqual(run(self, args, cwd=self.tmp), BANNER + USAGE + USAGE_MORE, args)

    def test_every_failure_message_and_which_one_wins(self):
        ok = ["-sd", "in", "-dd", "out"]
        long_path = "p" * 512
        cases = [
            (["-dd", "out", "-bm", "7"], SD_MISSING),  # -sd is checked before anything else
            (["-bm", "x", "-dd"], SD_MISSING),
            (["-dd", "out", "-sd"], SD_INVALID),
            (["-SD", "i" * 511, "-dd", "out"], SD_INVALID),  # no room for the separator
            (ok + ["-sf"], SF_INVALID),
            (ok + ["-sf", "/".join("n%d.jpg" % i for i in range(129))], SF_INVALID),
            (ok + ["-sf", long_path + ".jpg"], SF_INVALID),
            (ok + ["-bm", "2"], BM_INVALID),
            (ok + ["-bm"], BM_INVALID),
            (["-sd", "in", "-bm", "1", "-x"], DF_MISSING),  # before the -dd checks
            (ok + ["-bm", "1", "-bs", "7"], DF_MISSING),
            (ok + ["-df"], DF_INVALID),
            (ok + ["-df", long_path], DF_INVALID),
            (["-sd", "in", "-x", "y"], DD_MISSING),
            (["-sd", "in", "-x", "-Dd"], DD_INVALID),
            (ok + ["-bs", "2"], BS_INVALID),
            (ok + ["-ps", "AUTO"], PS_INVALID),  # values are case-sensitive
            (ok + ["-om", "yes"], OM_INVALID),
            (ok + ["-om", "2", "-sl", "9"], OM_INVALID),
            (ok + ["-sl", "3"], SL_INVALID),
            (ok + ["-sl", "0", "-up"], UP_INVALID),  # checked even without encryption
            (ok + ["-op"], OP_INVALID),
            (ok + ["-sl", "1", "-up", "u"], OP_MISSING),
            (ok + ["-sl", "2", "-up", "same", "-op", "same"], PW_EQUAL),
            (ok + ["-sl", "1", "-up", "u", "-op", "o", "-hrpp", "x"], PERMISSIONS["-hrpp"]),
            (ok + ["-sl", "1", "-up", "u", "-prtp", "x"], OP_MISSING),
            (ok + ["-dit", "t" * 256], INFO["-dit"]),
            (ok + ["-dik", "k" * 1280], INFO["-dik"]),
            (ok + ["-logf"], LOGF_INVALID),
            (ok + ["-logm", "Overwrite"], LOGM_INVALID),
            (ok + ["-logm"], LOGM_INVALID),
            (ok + ["-profile"], PROFILE_INVALID),
            (ok + ["-hrpp", "2", "-prtp", "2", "-dit"], PERMISSIONS["-prtp"]),
            (ok + ["-profile", "-dik"], INFO["-dik"]),
            (ok + ["-dis", "-dia"], INFO["-dia"]),  # a value that names an option is that option
        ]
        for option, message in PERMISSIONS.items():
            cases.append((ok + [option, "2"], message))
            cases.append((ok + [option.upper()], message))
        for option, message in INFO.items():
            cases.append((ok + [option], message))
        for args, message in cases:
            with self.subTest(args=[a[:20] for a in args]):
                self.assertEqual(run(self, args, cwd=self.tmp), BANNER + message)
        self.assertEqual(os.listdir(self.tmp), [], "a refused command line writes nothing")

    def test_log_file_in_a_missing_folder(self):
        log = self.path("no such folder", "run.log")
        out = run(self, ["-sd", "in", "-dd", "out", "-logf", log], cwd=self.tmp)
        self.assertEqual(out, BANNER +
                         b"\nError:\nDestination log file open failed. (file name invalid? or "
                         b"file already opened?)\nDestination log file name: " +
                         os.fsencode(log) + b"\n\n")
        self.assertEqual(os.listdir(self.tmp), [])

    def test_log_is_created_before_the_project_file_is_checked(self):
        log = self.path("run.log")
        with open(log, "wb") as f:
            f.write(b"previous run\n")
        out = run(self, ["-sd", "in", "-dd", "out", "-logf", log, "-logm", "overwrite",
                         "-profile"], cwd=self.tmp)
        self.assertEqual(out, BANNER + PROFILE_INVALID)
        with open(log, "rb") as f:
            self.assertEqual(f.read(), b"")


if __name__ == "__main__":
    unittest.main()
