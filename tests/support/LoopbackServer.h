#pragma once
// placeholder: written by the HTTP helper
