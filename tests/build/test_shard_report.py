#!/usr/bin/env python3
"""shard_report.py on a small folder of GoogleTest reports: the skipped cases with their reasons,
and the kernel forms counted per variant of a suite."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import shard_report  # noqa: E402


def case(suite, name, outcome=""):
    return f'<testcase name="{name}" status="run" result="completed" classname="{suite}">{outcome}</testcase>'


def skipped(reason):
    return f'<skipped message="/src/LaneWidthTest.h:31&#x0A;{reason}"><![CDATA[...]]></skipped>'


def suites(*cases):
    return '<?xml version="1.0" encoding="UTF-8"?><testsuites><testsuite>' + "".join(cases) + "</testsuite></testsuites>"


LANES = "LaneWidths/VoiceKernelLanes"
SHARDS = {
    # A processor without AVX2: the 256-bit run is skipped with its reason, the scalar one runs.
    "engine_dsp_tests.shard0": suites(case(LANES, "Damped/avx2", skipped("256-bit lanes not run: this processor has no AVX2")),
                                      case(LANES, "Damped/scalar"),
                                      case("Kits", "Plain")),
    "engine_dsp_tests.shard1": suites(case(LANES, "Pluck/avx2"), case(LANES, "Pluck/scalar"),
                                      case(LANES, "Bowed/scalar", "<failure message='x'/>")),
    # The forced-scalar variant filters the AVX2 runs out.
    "scalar:engine_dsp_tests.shard0": suites(case(LANES, "Damped/scalar"), case(LANES, "Pluck/scalar")),
    # A skip that has nothing to do with lanes is listed all the same.
    "engine_tests.shard3": suites(case("SampleImporter", "ReadsFlac", skipped("sox missing")), case("SampleImporter", "ReadsWav")),
    "broken.shard0": "<testsuites><testsuite>",
}


class ShardReportTests(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        for name, text in SHARDS.items():
            with open(os.path.join(self.folder.name, name + ".xml"), "w") as file:
                file.write(text)
        self.lines = shard_report.report(self.folder.name)

    def tearDown(self):
        self.folder.cleanup()

    def test_every_skipped_case_is_listed_under_its_shard_with_its_reason(self):
        text = "\n".join(self.lines)
        self.assertIn("5 shards, 2 cases skipped", self.lines[0])
        self.assertIn("  engine_dsp_tests.shard0: 1 of 3 cases skipped\n"
                      "    LaneWidths/VoiceKernelLanes.Damped/avx2: 256-bit lanes not run: this processor has no AVX2", text)
        self.assertIn("  engine_tests.shard3: 1 of 2 cases skipped\n    SampleImporter.ReadsFlac: sox missing", text)
        self.assertNotIn("engine_dsp_tests.shard1:", text.split("kernel forms")[0])
        self.assertIn("  broken.shard0: its report cannot be read", text)

    def test_kernel_forms_are_counted_per_variant_of_a_suite(self):
        forms = self.lines[self.lines.index("shard_report: kernel forms (lane widths) run and skipped") + 1:]
        self.assertEqual(forms, [
            "  engine_dsp_tests: avx2 1 run, 1 skipped; scalar 3 run, 0 skipped",
            "  scalar:engine_dsp_tests: avx2 not in this variant; scalar 2 run, 0 skipped",
        ])

    def test_a_folder_without_reports_is_an_error(self):
        with tempfile.TemporaryDirectory() as empty:
            self.assertIsNone(shard_report.report(empty))
            self.assertEqual(shard_report.main([empty]), 2)
        self.assertEqual(shard_report.main([self.folder.name]), 0)


if __name__ == "__main__":
    unittest.main()
