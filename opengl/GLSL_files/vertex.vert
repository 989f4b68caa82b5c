

#version 330
