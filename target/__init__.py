"""A small reservation web API that the benchmarker can be run against (python3 -m target)."""
