import os
import sys

# Test-only native modules are built beside their sources.
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "native"))
